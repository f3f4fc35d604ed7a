#include "WinDDE.h"

#include <cstring>

namespace {

// The names of the DDEML errors, indexed by the code minus DMLERR_FIRST.
const char* const kErrorTexts[] = {
    "Advack Time Out",      // ADVACKTIMEOUT
    "Busy",                 // BUSY
    "Data Ack Time Out",    // DATAACKTIMEOUT
    "DLL Not Initialized",  // DLL_NOT_INITIALIZED
    "DLL Usage",            // DLL_USAGE
    "Exec Ack Time Out",    // EXECACKTIMEOUT
    "Invalid Parameter",    // INVALIDPARAMETER
    "Low Memory",           // LOW_MEMORY
    "Memory Error",         // MEMORY_ERROR
    "Not Processed",        // NOTPROCESSED
    "No Conv Established",  // NO_CONV_ESTABLISHED
    "Poke Act Time Out",    // POKEACKTIMEOUT
    "Post Msg Failed",      // POSTMSG_FAILED
    "Reentrancy",           // REENTRANCY
    "Server Died",          // SERVER_DIED
    "Sys Error",            // SYS_ERROR
    "Unadvack Time Out",    // UNADVACKTIMEOUT
    "Unfound Queue ID",     // UNFOUND_QUEUE_ID
};

}  // namespace

// The range check comes before the subtraction, which would otherwise index outside the table.
// DMLERR_BUSY, one above DMLERR_FIRST, gives index 1, "Busy".
const char* DdeErrorText(UINT code) {
    if (code == DMLERR_NO_ERROR) return "No Error";
    if (code >= DMLERR_FIRST && code <= DMLERR_UNFOUND_QUEUE_ID) return kErrorTexts[code - DMLERR_FIRST];
    return "";
}

WinDDE::WinDDE()
    : instance(0), conversation(nullptr), pendingError_(DMLERR_NO_ERROR) {}

WinDDE::~WinDDE() { Disconnect(); }

// Overwrites the handle of an earlier conversation, so Disconnect must come first when connecting
// again.
bool WinDDE::Connect(DWORD inst, const char* service, const char* topic) {
    instance = inst;
    HSZ serviceName = DdeCreateStringHandleA(instance, service, CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(instance, topic, CP_WINANSI);
    conversation = DdeConnect(instance, serviceName, topicName, nullptr);
    // The string handles serve only the connection attempt, so they are released whether or not it
    // succeeded.
    if (serviceName != nullptr) DdeFreeStringHandle(instance, serviceName);
    if (topicName != nullptr) DdeFreeStringHandle(instance, topicName);
    return conversation != nullptr;
}

bool WinDDE::Execute(const char* command, DWORD timeout, DWORD* result) {
    DWORD length = static_cast<DWORD>(std::strlen(command)) + 1;  // the NUL goes too
    // All bits set would ask the library for an asynchronous transaction.
    if (timeout == TIMEOUT_ASYNC) timeout = TIMEOUT_ASYNC - 1;
    HDDEDATA answer = DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(command)), length,
                                           conversation, nullptr, 0, XTYP_EXECUTE, timeout, result);
    if (answer == nullptr) pendingError_ = DdeGetLastError(instance);
    return answer != nullptr;
}

bool WinDDE::Disconnect() {
    // Clearing the handle lets the destructor follow an explicit Disconnect without ending the
    // conversation twice.
    if (conversation != nullptr) {
        DdeDisconnect(conversation);
        conversation = nullptr;
    }
    return true;
}

const char* WinDDE::LastErrorText() {
    UINT code = pendingError_ != DMLERR_NO_ERROR ? pendingError_ : DdeGetLastError(instance);
    pendingError_ = DMLERR_NO_ERROR;
    return DdeErrorText(code);
}
