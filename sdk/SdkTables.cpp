// The host tables a plug-in calls through, filled when it imports them at
// setup. Every plug-in compiles this file once.
#include "SdkCalls.h"

ASExtension gExtensionID = nullptr;
HFT gCoreHFT = nullptr;
HFT gAcroSupportHFT = nullptr;
HFT gCosHFT = nullptr;
HFT gPDModelHFT = nullptr;
HFT gPDFEditWriteHFT = nullptr;
HFT gPDFEditReadHFT = nullptr;
HFT gPDSysFontHFT = nullptr;
HFT gPagePDEContentHFT = nullptr;
HFT gAcroViewHFT = nullptr;
HFT gWinHFT = nullptr;
