/* Selectors: the index of each operation in its host function table. */
#ifndef NV_SDK_SELECTORS_H
#define NV_SDK_SELECTORS_H

/* Core */
enum {
    CoreBAD_SELECTOR = 0,
    ASAtomFromStringSEL,
    ASAtomGetStringSEL,
    ASExtensionMgrGetHFTSEL,
    ASCallbackCreateSEL,
    ASCallbackDestroySEL,
    ASPushExceptionFrameSEL,
    ASPopExceptionFrameSEL,
    ASGetExceptionErrorCodeSEL,
    ASRaiseSEL,
    CoreNUMSELECTORS
};

/* AcroSupport */
enum {
    AcroSupportBAD_SELECTOR = 0,
    ASGetErrorStringSEL,
    ASRegisterErrorStringSEL,
    ASPathFromPlatformPathSEL,
    ASFileSysReleasePathSEL,
    AcroSupportNUMSELECTORS
};

/* AcroView */
enum {
    AcroViewBAD_SELECTOR = 0,
    AVAppGetMenubarSEL,
    AVMenubarAcquireMenuByNameSEL,
    AVMenubarAcquireMenuItemByNameSEL,
    AVMenuItemNewSEL,
    AVMenuItemSetExecuteProcSEL,
    AVMenuAddMenuItemSEL,
    AVMenuReleaseSEL,
    AVMenuItemRemoveSEL,
    AVMenuItemReleaseSEL,
    AVMenuItemExecuteSEL,
    AVMenuItemGetTitleSEL,
    AVAppRegisterNotificationSEL,
    AVAppUnregisterNotificationSEL,
    AVAlertNoteSEL,
    AcroViewNUMSELECTORS
};

/* PDModel */
enum {
    PDModelBAD_SELECTOR = 0,
    PDDocOpenSEL,
    PDDocSetNewCryptHandlerSEL,
    PDDocNewSecurityDataSEL,
    PDDocSetNewSecurityDataSEL,
    PDDocSetFlagsSEL,
    PDDocCreateThumbsSEL,
    PDDocDeleteThumbsSEL,
    PDDocSaveSEL,
    PDDocCloseSEL,
    PDDocCheckSecuritySEL,
    PDModelNUMSELECTORS
};

/* Cos, PDFEditWrite, PDFEditRead, PDSysFont, PagePDEContent and Win are offered
   so that plug-ins that ask for them load; none of their operations is built. */

#endif
