// The DDE command server. Each execute command names a job file; the job runs
// on it inside one host exception frame, and the answer goes out only after
// the file is closed again.
#include "CommandServer.h"

#include <cstring>
#include <string_view>

#include "JobProtocol.h"
#include "FileMap.h"
#include "JobBlock.h"
#include "JobBlockFile.h"
#include "OrphanJobFile.h"
#include "SecuringJob.h"

namespace {

DWORD gInstance = 0;
HSZ gServiceName = nullptr;

// Runs the job on the open block in one host exception frame; a host error
// ends the job and its text goes into the block.
void RunJobInFrame(JobBlock* block) {
    DURING
        RunSecuringJob(block);
    HANDLER
        CaptureJobError(block, ERRORCODE);
    END_HANDLER
}

HDDEDATA ExecuteCommand(HCONV conversation, HDDEDATA data) {
    FileMap jobFile;
    char path[MAX_PATH];

    // The text is read only within the data: data with no NUL in it is no
    // command, and is never read past its end.
    DWORD size = 0;
    const char* text = reinterpret_cast<const char*>(DdeAccessData(data, &size));
    if (text == nullptr) return nullptr;
    const void* end = std::memchr(text, '\0', size);
    std::string_view found;
    // A path that does not fit the buffer is refused like a mismatch.
    bool understood = end != nullptr &&
                      ParseJobCommand(std::string_view(text, static_cast<const char*>(end) - text), &found) &&
                      found.size() < sizeof path;
    if (understood) {
        std::memcpy(path, found.data(), found.size());
        path[found.size()] = '\0';
    }
    // From here on nothing of the DDE data is held.
    DdeUnaccessData(data);
    if (!understood) return nullptr;

    // Only a job block is taken: a link, or any file that is not one, is
    // refused untouched.
    if (!jobFile.OpenJobBlock(path)) return nullptr;
    FileIdentity identity;
    const bool identified = FileIdentityOf(jobFile.file, &identity);
    RunJobInFrame(static_cast<JobBlock*>(jobFile.view));
    jobFile.Close();
    // A driver that has gone can no longer delete its job file: the host does.
    if (identified && ConversationGone(conversation)) RemoveOrphanJobFile(path, identity);
    return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK));
}

}  // namespace

HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT /*format*/, HCONV conversation, HSZ /*string1*/,
                                    HSZ /*string2*/, HDDEDATA data, ULONG_PTR /*data1*/, ULONG_PTR /*data2*/) {
    switch (type) {
        case XTYP_CONNECT:
            return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(TRUE));
        case XTYP_EXECUTE:
            return ExecuteCommand(conversation, data);
        default:
            return nullptr;
    }
}

extern "C" void ASAPI DdeServerStart(void* /*clientData*/) {
    if (DdeInitializeA(&gInstance, &DdeServerCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) {
        // Stays registered: a later notification tries again.
        AVAlertNote("DDE Initialize FAILED.");
        return;
    }
    gServiceName = DdeCreateStringHandleA(gInstance, kJobServiceName, CP_WINANSI);
    if (DdeNameService(gInstance, gServiceName, nullptr, DNS_REGISTER) == nullptr)
        AVAlertNote("DDE NameService FAILED.");
    // The server is started once.
    AVAppUnregisterNotification(AVAppDidInitializeNSEL, nullptr, &DdeServerStart, nullptr);
}

extern "C" void ASAPI DdeServerStop(void* /*clientData*/) {
    DdeNameService(gInstance, gServiceName, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(gInstance, gServiceName);
    DdeUninitialize(gInstance);
    gServiceName = nullptr;
    gInstance = 0;
    AVAppUnregisterNotification(AVAppWillQuitNSEL, nullptr, &DdeServerStop, nullptr);
}
