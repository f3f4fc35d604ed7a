/* The host operations, callable by their names through the imported tables.
   Each name is a macro over the table entry of its selector; the tables are
   the globals below, filled by the plug-in when it imports them at setup. */
#ifndef NV_SDK_CALLS_H
#define NV_SDK_CALLS_H

#include "SdkSelectors.h"
#include "SdkTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kept by PlugInSetup from the host's setup data. It is the owner given to ASCallbackCreate and
   AVMenuItemNew, so it must be set before either is called. */
extern ASExtension gExtensionID;
/* Taken straight from the setup data, before the other tables, because the import itself calls
   ASExtensionMgrGetHFT and ASAtomFromString through it. */
extern HFT gCoreHFT;
/* This table and those below are filled one after the other by ImportTable. The first one refused
   ends PlugInSetup with false, and those after it are not asked for. */
extern HFT gAcroSupportHFT;
extern HFT gCosHFT;
extern HFT gPDModelHFT;
extern HFT gPDFEditWriteHFT;
extern HFT gPDFEditReadHFT;
extern HFT gPDSysFontHFT;
extern HFT gPagePDEContentHFT;
extern HFT gAcroViewHFT;
extern HFT gWinHFT;

/* Picks the entry at index sel, casts it to proto and yields the function itself, so the arguments
   follow the name as in a plain call: ASRaise(failure) becomes
   (*((ASRaisePROTO)((gCoreHFT)->entries[ASRaiseSEL])))(failure). The table is read anew at each
   call and must be set by then. The cast hides a mismatch from the compiler, so table, selector
   and prototype must belong together. */
#define NV_HFT_CALL(hft, sel, proto) (*((proto)((hft)->entries[sel])))

/* Core */
typedef ASAtom(ASAPI* ASAtomFromStringPROTO)(const char* name);
typedef const char*(ASAPI* ASAtomGetStringPROTO)(ASAtom atom);
/* ImportTable takes null to mean that the host does not offer the table in that version, and tries
   the next lower one down to its floor. */
typedef HFT(ASAPI* ASExtensionMgrGetHFTPROTO)(ASAtom name, ASUns32 version);
/* Callers reinterpret_cast proc to the general type, so the compiler cannot check that its
   signature fits the place where the host calls it. */
typedef ASCallback(ASAPI* ASCallbackCreatePROTO)(ASExtension owner, ASProcPtr proc);
typedef void(ASAPI* ASCallbackDestroyPROTO)(ASCallback callback);
/* DURING passes the address of a jmp_buf that is local to its block, so the frame must be popped
   before that block is left. A return between DURING and HANDLER would skip the pop and leave the
   host a pointer to a dead variable. */
typedef void(ASAPI* ASPushExceptionFramePROTO)(void* jumpContext, ASRestoreProc restoreProc);
typedef void(ASAPI* ASPopExceptionFramePROTO)(void);
typedef ASErrorCode(ASAPI* ASGetExceptionErrorCodePROTO)(void);
/* Control leaves through longjmp, so the code after the call is skipped and no destructor on the
   way can be relied on. OpenAndSecure raises its saved code only after its own frame is popped, so
   the error goes to the caller's frame. */
typedef void(ASAPI* ASRaisePROTO)(ASErrorCode error);

#define ASAtomFromString NV_HFT_CALL(gCoreHFT, ASAtomFromStringSEL, ASAtomFromStringPROTO)
#define ASAtomGetString NV_HFT_CALL(gCoreHFT, ASAtomGetStringSEL, ASAtomGetStringPROTO)
#define ASExtensionMgrGetHFT NV_HFT_CALL(gCoreHFT, ASExtensionMgrGetHFTSEL, ASExtensionMgrGetHFTPROTO)
#define ASCallbackCreate NV_HFT_CALL(gCoreHFT, ASCallbackCreateSEL, ASCallbackCreatePROTO)
#define ASCallbackDestroy NV_HFT_CALL(gCoreHFT, ASCallbackDestroySEL, ASCallbackDestroyPROTO)
#define ASPushExceptionFrame NV_HFT_CALL(gCoreHFT, ASPushExceptionFrameSEL, ASPushExceptionFramePROTO)
#define ASPopExceptionFrame NV_HFT_CALL(gCoreHFT, ASPopExceptionFrameSEL, ASPopExceptionFramePROTO)
#define ASGetExceptionErrorCode NV_HFT_CALL(gCoreHFT, ASGetExceptionErrorCodeSEL, ASGetExceptionErrorCodePROTO)
#define ASRaise NV_HFT_CALL(gCoreHFT, ASRaiseSEL, ASRaisePROTO)

/* AcroSupport */
typedef char*(ASAPI* ASGetErrorStringPROTO)(ASErrorCode error, char* buffer, ASInt32 bufferSize);
/* The code returned can be raised at once, as RaiseJobError does, and ASGetErrorString later turns
   the raised code into text for the job block. */
typedef ASErrorCode(ASAPI* ASRegisterErrorStringPROTO)(const char* text);
/* The parameter is not const, hence the const_cast at the callers. The path obtained is held until
   ASFileSysReleasePath, after a failed job too. */
typedef ASPathName(ASAPI* ASPathFromPlatformPathPROTO)(void* platformPath);
typedef void(ASAPI* ASFileSysReleasePathPROTO)(ASFileSys fileSys, ASPathName path);

#define ASGetErrorString NV_HFT_CALL(gAcroSupportHFT, ASGetErrorStringSEL, ASGetErrorStringPROTO)
#define ASRegisterErrorString NV_HFT_CALL(gAcroSupportHFT, ASRegisterErrorStringSEL, ASRegisterErrorStringPROTO)
#define ASPathFromPlatformPath NV_HFT_CALL(gAcroSupportHFT, ASPathFromPlatformPathSEL, ASPathFromPlatformPathPROTO)
#define ASFileSysReleasePath NV_HFT_CALL(gAcroSupportHFT, ASFileSysReleasePathSEL, ASFileSysReleasePathPROTO)

/* AcroView */
typedef AVMenubar(ASAPI* AVAppGetMenubarPROTO)(void);
/* PlugInInit goes without its menu item when this gives null; otherwise it hands the menu back
   with AVMenuRelease once the item is added. */
typedef AVMenu(ASAPI* AVMenubarAcquireMenuByNamePROTO)(AVMenubar menubar, const char* name);
typedef AVMenuItem(ASAPI* AVMenubarAcquireMenuItemByNamePROTO)(AVMenubar menubar, const char* name);
typedef AVMenuItem(ASAPI* AVMenuItemNewPROTO)(const char* title, const char* name, AVMenu submenu,
                                              ASBool longMenusOnly, char shortcut, AVFlagBits16 flags,
                                              AVIcon icon, ASExtension owner);
typedef void(ASAPI* AVMenuItemSetExecuteProcPROTO)(AVMenuItem item, ASCallback executeProc, void* clientData);
typedef void(ASAPI* AVMenuAddMenuItemPROTO)(AVMenu menu, AVMenuItem item, ASInt32 index);
typedef void(ASAPI* AVMenuReleasePROTO)(AVMenu menu);
typedef void(ASAPI* AVMenuItemRemovePROTO)(AVMenuItem item);
typedef void(ASAPI* AVMenuItemReleasePROTO)(AVMenuItem item);
typedef void(ASAPI* AVMenuItemExecutePROTO)(AVMenuItem item);
typedef ASInt32(ASAPI* AVMenuItemGetTitlePROTO)(AVMenuItem item, char* buffer, ASInt32 bufferSize);
/* The matching AVAppUnregisterNotification calls repeat the same four arguments, so a change here
   has to be made there as well. */
typedef void(ASAPI* AVAppRegisterNotificationPROTO)(NSelector selector, ASExtension owner, AVNotificationProc proc,
                                                    void* clientData);
typedef void(ASAPI* AVAppUnregisterNotificationPROTO)(NSelector selector, ASExtension owner,
                                                      AVNotificationProc proc, void* clientData);
typedef void(ASAPI* AVAlertNotePROTO)(const char* text);

#define AVAppGetMenubar NV_HFT_CALL(gAcroViewHFT, AVAppGetMenubarSEL, AVAppGetMenubarPROTO)
#define AVMenubarAcquireMenuByName \
    NV_HFT_CALL(gAcroViewHFT, AVMenubarAcquireMenuByNameSEL, AVMenubarAcquireMenuByNamePROTO)
#define AVMenubarAcquireMenuItemByName \
    NV_HFT_CALL(gAcroViewHFT, AVMenubarAcquireMenuItemByNameSEL, AVMenubarAcquireMenuItemByNamePROTO)
#define AVMenuItemNew NV_HFT_CALL(gAcroViewHFT, AVMenuItemNewSEL, AVMenuItemNewPROTO)
#define AVMenuItemSetExecuteProc NV_HFT_CALL(gAcroViewHFT, AVMenuItemSetExecuteProcSEL, AVMenuItemSetExecuteProcPROTO)
#define AVMenuAddMenuItem NV_HFT_CALL(gAcroViewHFT, AVMenuAddMenuItemSEL, AVMenuAddMenuItemPROTO)
#define AVMenuRelease NV_HFT_CALL(gAcroViewHFT, AVMenuReleaseSEL, AVMenuReleasePROTO)
#define AVMenuItemRemove NV_HFT_CALL(gAcroViewHFT, AVMenuItemRemoveSEL, AVMenuItemRemovePROTO)
#define AVMenuItemRelease NV_HFT_CALL(gAcroViewHFT, AVMenuItemReleaseSEL, AVMenuItemReleasePROTO)
#define AVMenuItemExecute NV_HFT_CALL(gAcroViewHFT, AVMenuItemExecuteSEL, AVMenuItemExecutePROTO)
#define AVMenuItemGetTitle NV_HFT_CALL(gAcroViewHFT, AVMenuItemGetTitleSEL, AVMenuItemGetTitlePROTO)
#define AVAppRegisterNotification \
    NV_HFT_CALL(gAcroViewHFT, AVAppRegisterNotificationSEL, AVAppRegisterNotificationPROTO)
#define AVAppUnregisterNotification \
    NV_HFT_CALL(gAcroViewHFT, AVAppUnregisterNotificationSEL, AVAppUnregisterNotificationPROTO)
#define AVAlertNote NV_HFT_CALL(gAcroViewHFT, AVAlertNoteSEL, AVAlertNotePROTO)

/* PDModel */
typedef PDDoc(ASAPI* PDDocOpenPROTO)(ASPathName fileName, ASFileSys fileSys, PDAuthProc authProc, ASBool doRepair);
typedef void(ASAPI* PDDocSetNewCryptHandlerPROTO)(PDDoc doc, ASAtom handlerName);
/* The record comes back untyped. ApplyStandardSecurity may cast it to StdSecurityData because it
   has set the Standard handler on the document just before. */
typedef void*(ASAPI* PDDocNewSecurityDataPROTO)(PDDoc doc);
typedef void(ASAPI* PDDocSetNewSecurityDataPROTO)(PDDoc doc, void* securityData);
typedef void(ASAPI* PDDocSetFlagsPROTO)(PDDoc doc, ASInt32 flags);
/* hiVal is the last colour index, not the count: 255 means 256 entries, and at three bytes each
   for DeviceRGB the lookupTable holds 256 * 3 = 768 bytes, which is kThumbnailPaletteSize. */
typedef void(ASAPI* PDDocCreateThumbsPROTO)(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage,
                                            PDThumbCreationServer server, void* serverClientData,
                                            ASAtom colorSpace, ASInt32 bitsPerComponent, ASInt32 hiVal,
                                            const char* lookupTable, ASProgressMonitor progressMonitor,
                                            void* progressMonitorClientData, ASCancelProc cancelProc,
                                            void* cancelProcClientData);
typedef void(ASAPI* PDDocDeleteThumbsPROTO)(PDDoc doc, ASInt32 firstPage, ASInt32 lastPage,
                                            ASProgressMonitor progressMonitor, void* progressMonitorClientData);
typedef void(ASAPI* PDDocSavePROTO)(PDDoc doc, ASInt32 saveFlags, ASPathName newPath, ASFileSys fileSys,
                                    ASProgressMonitor progressMonitor, void* progressMonitorClientData);
typedef void(ASAPI* PDDocClosePROTO)(PDDoc doc);
/* How the file is secured against the Standard security data asked for (a
   record filled as for PDDocSetNewSecurityData): one of the PDSecurity values.
   Opens the file, changes nothing, and closes it again. */
typedef ASInt32(ASAPI* PDDocCheckSecurityPROTO)(ASPathName fileName, ASFileSys fileSys, void* securityData);

#define PDDocOpen NV_HFT_CALL(gPDModelHFT, PDDocOpenSEL, PDDocOpenPROTO)
#define PDDocSetNewCryptHandler NV_HFT_CALL(gPDModelHFT, PDDocSetNewCryptHandlerSEL, PDDocSetNewCryptHandlerPROTO)
#define PDDocNewSecurityData NV_HFT_CALL(gPDModelHFT, PDDocNewSecurityDataSEL, PDDocNewSecurityDataPROTO)
#define PDDocSetNewSecurityData NV_HFT_CALL(gPDModelHFT, PDDocSetNewSecurityDataSEL, PDDocSetNewSecurityDataPROTO)
#define PDDocSetFlags NV_HFT_CALL(gPDModelHFT, PDDocSetFlagsSEL, PDDocSetFlagsPROTO)
#define PDDocCreateThumbs NV_HFT_CALL(gPDModelHFT, PDDocCreateThumbsSEL, PDDocCreateThumbsPROTO)
#define PDDocDeleteThumbs NV_HFT_CALL(gPDModelHFT, PDDocDeleteThumbsSEL, PDDocDeleteThumbsPROTO)
#define PDDocSave NV_HFT_CALL(gPDModelHFT, PDDocSaveSEL, PDDocSavePROTO)
#define PDDocClose NV_HFT_CALL(gPDModelHFT, PDDocCloseSEL, PDDocClosePROTO)
/* This can raise instead of returning a verdict. SecuredAsAsked catches that and counts it as
   PDSecurityUnknown, while a check job lets it pass to the frame around RunSecuringJob. */
#define PDDocCheckSecurity NV_HFT_CALL(gPDModelHFT, PDDocCheckSecuritySEL, PDDocCheckSecurityPROTO)

#ifdef __cplusplus
}
#endif

#endif
