/* Types and records shared by the PDF host and its plug-ins. C-compatible. */
#ifndef NV_SDK_TYPES_H
#define NV_SDK_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of every procedure that crosses the host/plug-in border. */
#ifdef _WIN32
#define ASAPI __cdecl
#else
#define ASAPI
#endif

typedef uint16_t ASBool; /* 16 bits, as the host's interfaces pass it */
typedef int16_t ASInt16;
typedef uint16_t ASUns16;
typedef int32_t ASInt32;
typedef uint32_t ASUns32;
typedef uint8_t ASUns8;
typedef uint32_t ASAtom;
typedef ASInt32 ASErrorCode;
typedef ASUns16 AVFlagBits16;
typedef ASUns16 NSelector;

#define ASAtomNull ((ASAtom)0)

/* A generic procedure pointer; every procedure handed to the host is cast to it. */
typedef void(ASAPI* ASProcPtr)(void);

typedef struct _t_ASExtension* ASExtension;
typedef struct _t_ASCallback* ASCallback;
typedef struct _t_AVMenubar* AVMenubar;
typedef struct _t_AVMenu* AVMenu;
typedef struct _t_AVMenuItem* AVMenuItem;
typedef struct _t_AVIcon* AVIcon;
typedef struct _t_PDDoc* PDDoc;
typedef struct _t_ASPathName* ASPathName;
typedef struct _t_ASFileSys* ASFileSys;
typedef struct _t_PDThumbCreationServer* PDThumbCreationServer;
typedef struct _t_ASProgressMonitor* ASProgressMonitor;

/* A host function table: the procedures of one interface, indexed by selector. */
typedef struct _t_HFTRec {
    ASUns32 version;          /* major number in the high 16 bits, minor in the low 16 */
    ASUns32 count;            /* number of entries, selector 0 included */
    const ASProcPtr* entries; /* entries[selector]; entry 0 is unused */
} HFTRec;
typedef const HFTRec* HFT;

/* Versions. */
#define HANDSHAKE_V0200 0x00020000u
#define HFT_VERSION_4_0 0x00040000u

/* Procedures of the plug-in's entry. */
typedef ASBool(ASAPI* PISetupProc)(ASUns32 handshakeVersion, void* setupData);
typedef ASBool(ASAPI* PIHandshakeProc)(ASUns32 handshakeVersion, void* handshakeData);
typedef ASBool(ASAPI* PIInitProc)(void);
typedef ASBool(ASAPI* PIUnloadProc)(void);
typedef ASBool(ASAPI* PIMainProc)(ASUns32 appHandshakeVersion, ASUns32* handshakeVersion, PISetupProc* setupProc,
                                  void* windowsData);

/* Handed to the setup procedure (handshake version 2). */
typedef struct _t_PISetupData {
    ASUns32 handshakeVersion; /* read by the plug-in */
    ASExtension extensionID;  /* read */
    HFT coreHFT;              /* read */
    ASCallback handshakeCallback; /* written: a PIHandshakeProc */
} PISetupData;

/* Handed to the handshake procedure (handshake version 2). */
typedef struct _t_PIHandshakeData {
    ASUns32 handshakeVersion;
    ASAtom appName;                           /* the host's own name */
    ASAtom extensionName;                     /* written */
    ASCallback exportHFTsCallback;            /* written (may be none) */
    ASCallback importReplaceAndRegisterCallback; /* written (may be none) */
    ASCallback initCallback;                  /* written: a PIInitProc */
    ASCallback unloadCallback;                /* written: a PIUnloadProc */
} PIHandshakeData;

/* Exception frames. */
typedef void(ASAPI* ASRestoreProc)(void* jumpContext);

/* Menus and notifications. */
typedef void(ASAPI* AVExecuteProc)(void* clientData);
typedef void(ASAPI* AVNotificationProc)(void* clientData);

#define AVAppDidInitializeNSEL ((NSelector)0)
#define AVAppWillQuitNSEL ((NSelector)1)

/* Optional procedures of the document operations. */
typedef ASBool(ASAPI* PDAuthProc)(PDDoc doc);
typedef ASBool(ASAPI* ASCancelProc)(void* clientData);

/* Document save flags and document flags. */
#define PDSaveIncremental 0x00
#define PDSaveFull 0x01
#define PDSaveCopy 0x02
#define PDSaveLinearized 0x04
#define PDDocNeedsSave 0x0001
#define PDDocRequiresFullSave 0x0002

/* The last page of a document, where a page number is asked for. */
#define PDLastPage (-2)

/* Permission bits of the Standard security handler's permission word. */
#define pdPermOpen 0x01u
#define pdPermSecure 0x02u
#define pdPermPrint 0x04u
#define pdPermEdit 0x08u
#define pdPermCopy 0x10u
#define pdPermEditNotes 0x20u
#define pdPermAll 0xFFFFFFFFu
typedef ASUns32 PDPerms;

/* What PDDocCheckSecurity finds. As asked: the Standard handler at AES-256,
   opened by the user password asked for (the empty one when none is asked),
   with the owner password asked for (not compared when none is asked) and
   the permission word asked for. */
#define PDSecurityNone 0     /* the file has no security */
#define PDSecurityAsAsked 1  /* secured exactly as asked */
#define PDSecurityOther 2    /* secured, not as asked */
#define PDSecurityUnknown 3  /* secured with a password that none of those asked for opens */

/* Security data of the Standard handler: 528 bytes, offsets fixed. */
#define StdPasswordLength 256
typedef struct _t_StdSecurityDataRec {
    ASUns32 size;                         /* 0 */
    ASBool newUserPW;                     /* 4 */
    ASBool hasUserPW;                     /* 6 */
    char userPW[StdPasswordLength];       /* 8 */
    ASBool newOwnerPW;                    /* 264 */
    ASBool hasOwnerPW;                    /* 266 */
    char ownerPW[StdPasswordLength];      /* 268 */
    PDPerms perms;                        /* 524 */
} StdSecurityDataRec, *StdSecurityData;

#ifdef __cplusplus
#define NV_SDK_STATIC_ASSERT static_assert
#else
#define NV_SDK_STATIC_ASSERT _Static_assert
#endif
NV_SDK_STATIC_ASSERT(sizeof(ASBool) == 2, "ASBool is 16 bits");
NV_SDK_STATIC_ASSERT(sizeof(StdSecurityDataRec) == 528, "StdSecurityDataRec is 528 bytes");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, newUserPW) == 4, "newUserPW at 4");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, hasUserPW) == 6, "hasUserPW at 6");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, userPW) == 8, "userPW at 8");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, newOwnerPW) == 264, "newOwnerPW at 264");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, hasOwnerPW) == 266, "hasOwnerPW at 266");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, ownerPW) == 268, "ownerPW at 268");
NV_SDK_STATIC_ASSERT(offsetof(StdSecurityDataRec, perms) == 524, "perms at 524");

#ifdef __cplusplus
}
#endif

#endif
