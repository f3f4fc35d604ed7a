/* The host function tables as a host fills them. For each table: a record of
   its operations, one field per selector and typed by the operation's PROTO, and
   the one function that lays the record out by selector as the table's HFTRec.
   Every host (the application, the Windows test host, the fuzz targets' fake
   host) fills the record and calls that function, so that which selector holds
   which operation is written here only. A field left null is an entry left null. */
#ifndef NV_SDK_HOST_TABLES_H
#define NV_SDK_HOST_TABLES_H

#include "SdkCalls.h"
#include "SdkSelectors.h"
#include "SdkTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Core */
typedef struct _t_CoreProcs {
    /* Each field has the PROTO type of its operation, so the compiler can check a host function's
       signature when the host fills the record. That check ends in LayOutCoreTable, where the
       casts drop the types. */
    ASAtomFromStringPROTO atomFromString;
    ASAtomGetStringPROTO atomGetString;
    ASExtensionMgrGetHFTPROTO extensionMgrGetHFT;
    ASCallbackCreatePROTO callbackCreate;
    ASCallbackDestroyPROTO callbackDestroy;
    ASPushExceptionFramePROTO pushExceptionFrame;
    ASPopExceptionFramePROTO popExceptionFrame;
    ASGetExceptionErrorCodePROTO getExceptionErrorCode;
    ASRaisePROTO raise;
} CoreProcs;
/* Selector 0 has no field, hence the minus one: CoreNUMSELECTORS is 10 and the record holds nine
   pointers. A new operation needs a selector, a field and an assignment in LayOutCoreTable. This
   assertion proves only that the first two agree in number. */
NV_SDK_STATIC_ASSERT(sizeof(CoreProcs) == (CoreNUMSELECTORS - 1) * sizeof(ASProcPtr),
                     "CoreProcs has one field for each Core selector");

/* Writes every entry of the table (CoreNUMSELECTORS of them) and returns the
   table over entries, which must outlive it. */
static inline HFTRec LayOutCoreTable(const CoreProcs* procs, ASProcPtr entries[CoreNUMSELECTORS]) {
    /* The count includes entry 0, so the usable Core selectors run from 1 to count - 1, here 9.
       The table points into the caller's array, while procs is only read during this call and need
       not live longer. */
    HFTRec table = {HFT_VERSION_4_0, CoreNUMSELECTORS, entries};
    /* The array may come in uninitialized, so the unused entry is written too and selector 0 holds
       null instead of a stray address. */
    entries[CoreBAD_SELECTOR] = NULL;
    /* The selector is the index, so the order of these assignments does not matter, only that each
       field meets its own selector. Whoever calls an entry must cast it back to the same PROTO
       type, since a call through another function type is undefined. */
    entries[ASAtomFromStringSEL] = (ASProcPtr)procs->atomFromString;
    entries[ASAtomGetStringSEL] = (ASProcPtr)procs->atomGetString;
    entries[ASExtensionMgrGetHFTSEL] = (ASProcPtr)procs->extensionMgrGetHFT;
    entries[ASCallbackCreateSEL] = (ASProcPtr)procs->callbackCreate;
    entries[ASCallbackDestroySEL] = (ASProcPtr)procs->callbackDestroy;
    /* The frames of SdkFrames.h rest on these three operations: DURING pushes, either branch pops,
       and ERRORCODE asks for the code. */
    entries[ASPushExceptionFrameSEL] = (ASProcPtr)procs->pushExceptionFrame;
    entries[ASPopExceptionFrameSEL] = (ASProcPtr)procs->popExceptionFrame;
    entries[ASGetExceptionErrorCodeSEL] = (ASProcPtr)procs->getExceptionErrorCode;
    entries[ASRaiseSEL] = (ASProcPtr)procs->raise;
    /* The record is returned by value, but an HFT is a pointer to such a record. The host must
       therefore keep the returned record, as well as the entries, for as long as a plug-in holds
       the HFT. */
    return table;
}

/* AcroSupport */
typedef struct _t_AcroSupportProcs {
    ASGetErrorStringPROTO getErrorString;
    ASRegisterErrorStringPROTO registerErrorString;
    /* A path made by this operation is given back through the next one. The securing job does so
       for its source and its target path. */
    ASPathFromPlatformPathPROTO pathFromPlatformPath;
    ASFileSysReleasePathPROTO fileSysReleasePath;
} AcroSupportProcs;
/* Four fields against AcroSupportNUMSELECTORS of 5, again without one for selector 0. */
NV_SDK_STATIC_ASSERT(sizeof(AcroSupportProcs) == (AcroSupportNUMSELECTORS - 1) * sizeof(ASProcPtr),
                     "AcroSupportProcs has one field for each AcroSupport selector");

/* The caller must supply at least AcroSupportNUMSELECTORS entries. An array parameter is a plain
   pointer in C and C++, so the bound written here is not enforced. */
static inline HFTRec LayOutAcroSupportTable(const AcroSupportProcs* procs,
                                            ASProcPtr entries[AcroSupportNUMSELECTORS]) {
    HFTRec table = {HFT_VERSION_4_0, AcroSupportNUMSELECTORS, entries};
    entries[AcroSupportBAD_SELECTOR] = NULL;
    entries[ASGetErrorStringSEL] = (ASProcPtr)procs->getErrorString;
    entries[ASRegisterErrorStringSEL] = (ASProcPtr)procs->registerErrorString;
    entries[ASPathFromPlatformPathSEL] = (ASProcPtr)procs->pathFromPlatformPath;
    entries[ASFileSysReleasePathSEL] = (ASProcPtr)procs->fileSysReleasePath;
    return table;
}

/* AcroView */
typedef struct _t_AcroViewProcs {
    AVAppGetMenubarPROTO appGetMenubar;
    AVMenubarAcquireMenuByNamePROTO menubarAcquireMenuByName;
    AVMenubarAcquireMenuItemByNamePROTO menubarAcquireMenuItemByName;
    AVMenuItemNewPROTO menuItemNew;
    AVMenuItemSetExecuteProcPROTO menuItemSetExecuteProc;
    AVMenuAddMenuItemPROTO menuAddMenuItem;
    AVMenuReleasePROTO menuRelease;
    AVMenuItemRemovePROTO menuItemRemove;
    AVMenuItemReleasePROTO menuItemRelease;
    AVMenuItemExecutePROTO menuItemExecute;
    AVMenuItemGetTitlePROTO menuItemGetTitle;
    AVAppRegisterNotificationPROTO appRegisterNotification;
    AVAppUnregisterNotificationPROTO appUnregisterNotification;
    AVAlertNotePROTO alertNote;
} AcroViewProcs;
/* Fourteen fields against AcroViewNUMSELECTORS of 15. */
NV_SDK_STATIC_ASSERT(sizeof(AcroViewProcs) == (AcroViewNUMSELECTORS - 1) * sizeof(ASProcPtr),
                     "AcroViewProcs has one field for each AcroView selector");

/* Selectors count from 1 in each table separately: 1 is ASAtomFromString in Core but
   AVAppGetMenubar here. An index is meaningful only together with the table it belongs to. */
static inline HFTRec LayOutAcroViewTable(const AcroViewProcs* procs,
                                         ASProcPtr entries[AcroViewNUMSELECTORS]) {
    HFTRec table = {HFT_VERSION_4_0, AcroViewNUMSELECTORS, entries};
    entries[AcroViewBAD_SELECTOR] = NULL;
    entries[AVAppGetMenubarSEL] = (ASProcPtr)procs->appGetMenubar;
    entries[AVMenubarAcquireMenuByNameSEL] = (ASProcPtr)procs->menubarAcquireMenuByName;
    entries[AVMenubarAcquireMenuItemByNameSEL] = (ASProcPtr)procs->menubarAcquireMenuItemByName;
    entries[AVMenuItemNewSEL] = (ASProcPtr)procs->menuItemNew;
    entries[AVMenuItemSetExecuteProcSEL] = (ASProcPtr)procs->menuItemSetExecuteProc;
    entries[AVMenuAddMenuItemSEL] = (ASProcPtr)procs->menuAddMenuItem;
    /* Menus and menu items have separate release operations. After the cast both have the same
       type, so the compiler would not notice if the two were exchanged here. */
    entries[AVMenuReleaseSEL] = (ASProcPtr)procs->menuRelease;
    entries[AVMenuItemRemoveSEL] = (ASProcPtr)procs->menuItemRemove;
    entries[AVMenuItemReleaseSEL] = (ASProcPtr)procs->menuItemRelease;
    entries[AVMenuItemExecuteSEL] = (ASProcPtr)procs->menuItemExecute;
    entries[AVMenuItemGetTitleSEL] = (ASProcPtr)procs->menuItemGetTitle;
    entries[AVAppRegisterNotificationSEL] = (ASProcPtr)procs->appRegisterNotification;
    entries[AVAppUnregisterNotificationSEL] = (ASProcPtr)procs->appUnregisterNotification;
    entries[AVAlertNoteSEL] = (ASProcPtr)procs->alertNote;
    return table;
}

/* PDModel */
typedef struct _t_PDModelProcs {
    PDDocOpenPROTO docOpen;
    /* ApplyStandardSecurity calls this and the next three operations in field order: it names the
       handler, gets a security record, hands the filled record back, and flags the document for a
       full save. */
    PDDocSetNewCryptHandlerPROTO docSetNewCryptHandler;
    PDDocNewSecurityDataPROTO docNewSecurityData;
    PDDocSetNewSecurityDataPROTO docSetNewSecurityData;
    PDDocSetFlagsPROTO docSetFlags;
    PDDocCreateThumbsPROTO docCreateThumbs;
    PDDocDeleteThumbsPROTO docDeleteThumbs;
    PDDocSavePROTO docSave;
    PDDocClosePROTO docClose;
    /* This operation takes the path of a file, not an open document. The securing job closes a
       document it has open before it calls this. */
    PDDocCheckSecurityPROTO docCheckSecurity;
} PDModelProcs;
/* Ten fields against PDModelNUMSELECTORS of 11. */
NV_SDK_STATIC_ASSERT(sizeof(PDModelProcs) == (PDModelNUMSELECTORS - 1) * sizeof(ASProcPtr),
                     "PDModelProcs has one field for each PDModel selector");

static inline HFTRec LayOutPDModelTable(const PDModelProcs* procs, ASProcPtr entries[PDModelNUMSELECTORS]) {
    HFTRec table = {HFT_VERSION_4_0, PDModelNUMSELECTORS, entries};
    entries[PDModelBAD_SELECTOR] = NULL;
    entries[PDDocOpenSEL] = (ASProcPtr)procs->docOpen;
    entries[PDDocSetNewCryptHandlerSEL] = (ASProcPtr)procs->docSetNewCryptHandler;
    entries[PDDocNewSecurityDataSEL] = (ASProcPtr)procs->docNewSecurityData;
    entries[PDDocSetNewSecurityDataSEL] = (ASProcPtr)procs->docSetNewSecurityData;
    entries[PDDocSetFlagsSEL] = (ASProcPtr)procs->docSetFlags;
    entries[PDDocCreateThumbsSEL] = (ASProcPtr)procs->docCreateThumbs;
    entries[PDDocDeleteThumbsSEL] = (ASProcPtr)procs->docDeleteThumbs;
    entries[PDDocSaveSEL] = (ASProcPtr)procs->docSave;
    entries[PDDocCloseSEL] = (ASProcPtr)procs->docClose;
    entries[PDDocCheckSecuritySEL] = (ASProcPtr)procs->docCheckSecurity;
    return table;
}

#ifdef __cplusplus
}
#endif

#endif
