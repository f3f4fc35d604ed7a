// Instances, string handles, data handles and the last error.
#include <algorithm>
#include <cstring>

#include "DdeRegistry.h"

using platform::dde::DdeRegistry;

// Zero in *pidInst asks for a new instance and receives its id; another value must name an
// existing one, whose callback stays as it was. Errors are returned directly, as there may be no
// instance to hold them.
UINT DdeInitializeA(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD /*ulRes*/) {
    if (pidInst == nullptr || pfnCallback == nullptr) return DMLERR_INVALIDPARAMETER;
    if (*pidInst != 0) {
        // Reinitialising an instance changes its flags only.
        auto instance = DdeRegistry::Get().FindInstance(*pidInst);
        if (!instance) return DMLERR_INVALIDPARAMETER;
        instance->flags = afCmd;
        return DMLERR_NO_ERROR;
    }
    *pidInst = DdeRegistry::Get().AddInstance(pfnCallback, afCmd)->id;
    return DMLERR_NO_ERROR;
}

// The instance record goes last, so that it can still be found by id while services, conversations
// and lists are taken down.
BOOL DdeUninitialize(DWORD idInst) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return FALSE;
    platform::dde::CloseServices(*instance);
    for (const auto& conversation : DdeRegistry::Get().ConversationsOf(idInst))
        platform::dde::DropConversation(conversation);
    DdeRegistry::Get().RemoveListsOf(idInst);
    DdeRegistry::Get().RemoveInstance(idInst);
    return TRUE;
}

// Null does not always mean failure: the empty text gives null too, with lastError left alone.
HSZ DdeCreateStringHandleA(DWORD idInst, LPCSTR psz, int iCodePage) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    if (psz == nullptr || (iCodePage != CP_WINANSI && iCodePage != 0)) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    if (psz[0] == '\0') return nullptr;  // the empty text has the null handle
    HSZ hsz = instance->atoms.Add(psz);
    if (hsz == nullptr) instance->lastError = DMLERR_INVALIDPARAMETER;
    return hsz;
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return FALSE;
    if (!instance->atoms.Release(hsz)) {
        instance->lastError = DMLERR_INVALIDPARAMETER;
        return FALSE;
    }
    return TRUE;
}

DWORD DdeQueryStringA(DWORD idInst, HSZ hsz, LPSTR psz, DWORD cchMax, int /*iCodePage*/) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    std::string text;
    if (!instance || !instance->atoms.Text(hsz, &text)) return 0;
    // The length excludes the terminator, so the caller's buffer needs one byte more.
    if (psz == nullptr) return static_cast<DWORD>(text.size());
    if (cchMax == 0) return 0;
    // Room is kept for the terminator: "topic" with cchMax 4 copies "top" and returns 3. The zero
    // case has already returned, since cchMax - 1 would wrap round.
    size_t copied = std::min<size_t>(text.size(), cchMax - 1);
    std::memcpy(psz, text.data(), copied);
    psz[copied] = '\0';
    return static_cast<DWORD>(copied);
}

HDDEDATA DdeCreateDataHandle(DWORD idInst, LPBYTE pSrc, DWORD cb, DWORD cbOff, HSZ /*hszItem*/, UINT /*wFmt*/,
                             UINT afCmd) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return nullptr;
    // The bytes start as zeros, so a null pSrc gives a blank block of cb bytes that can be filled
    // through DdeAccessData. cbOff counts into the source, not into the new block.
    std::vector<unsigned char> bytes(cb);
    if (pSrc != nullptr && cb != 0) std::memcpy(bytes.data(), pSrc + cbOff, cb);
    return DdeRegistry::Get().AddData(std::move(bytes), false, (afCmd & HDATA_APPOWNED) != 0);
}

// The pointer leads into the handle's own bytes, not to a copy, so it must not be used after the
// handle is freed.
LPBYTE DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize) {
    if (!DdeRegistry::Get().IsData(hData)) return nullptr;
    if (pcbDataSize != nullptr) *pcbDataSize = static_cast<DWORD>(hData->bytes.size());
    // An empty vector may give a null pointer, which a caller would take for failure; the address
    // of this byte, with size 0, stands for empty data instead.
    static unsigned char empty = 0;
    return hData->bytes.empty() ? &empty : hData->bytes.data();
}

// DdeAccessData takes no lock, so there is nothing to undo and only the handle is checked.
BOOL DdeUnaccessData(HDDEDATA hData) { return DdeRegistry::Get().IsData(hData) ? TRUE : FALSE; }

BOOL DdeFreeDataHandle(HDDEDATA hData) {
    // A handle that the layer gave to a callback is freed by the layer.
    if (!DdeRegistry::Get().IsData(hData) || hData->layerOwned) return FALSE;
    DdeRegistry::Get().FreeData(hData);
    return TRUE;
}

// Reading the error also clears it: a second call in a row gives DMLERR_NO_ERROR.
UINT DdeGetLastError(DWORD idInst) {
    auto instance = DdeRegistry::Get().FindInstance(idInst);
    if (!instance) return DMLERR_DLL_NOT_INITIALIZED;
    UINT error = instance->lastError;
    instance->lastError = DMLERR_NO_ERROR;
    return error;
}
