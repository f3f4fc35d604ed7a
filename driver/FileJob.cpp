// The per-file job: the job block goes to the plug-in in a temporary file
// named by one DDE execute command, and the plug-in's error text comes back in it.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "CDriverApp.h"
#include "FileMap.h"
#include "JobBlock.h"
#include "JobFile.h"
#include "JobFileGuard.h"
#include "JobProtocol.h"
#include "TimeOut.h"
#include "Win32Api.h"

namespace {

const DWORD kBlockSize = sizeof(JobBlock);

// How long the driver waits, after a time-out, for the host to let go of the
// job file: as long as the time-out itself, but at least 5 and at most 60
// seconds.
const DWORD kLeastReleaseWait = 5000;
const DWORD kLongestReleaseWait = 60000;
const DWORD kReleasePoll = 20;

DWORD ReleaseWait(int32_t timeOut) {
    if (timeOut < 0 || timeOut > static_cast<int32_t>(kLongestReleaseWait)) return kLongestReleaseWait;
    return timeOut < static_cast<int32_t>(kLeastReleaseWait) ? kLeastReleaseWait
                                                             : static_cast<DWORD>(timeOut);
}

// What the host left in the job block: its error text and the outcome.
struct JobAnswer {
    char errorText[sizeof(JobBlock::errorText)];
    uint8_t outcome;
};

// Reads the answer from the view of a job file opened again.
JobAnswer ReadAnswer(const FileMap& map) {
    const JobBlock* block = static_cast<const JobBlock*>(map.view);
    JobAnswer answer;
    // The plug-in writes at most kJobErrorTextLength characters; read no
    // further than the field.
    std::memcpy(answer.errorText, block->errorText, sizeof answer.errorText);
    answer.errorText[sizeof answer.errorText - 1] = '\0';
    answer.outcome = block->outcome;
    return answer;
}

// Opens the job file with delete-on-close as soon as the host has closed it,
// takes the host's answer from it and closes it again, which deletes it.
// False when the host still held it after wait milliseconds: the file then
// stays.
bool ReadOnceReleased(FileMap& map, const char* path, DWORD wait, JobAnswer* answer) {
    for (DWORD waited = 0; waited < wait; waited += kReleasePoll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReleasePoll));
        if (map.Open(path, kBlockSize, false, true)) {
            *answer = ReadAnswer(map);
            map.Close();
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    }
    return false;
}

// Copies text with its NUL into a field of fieldSize bytes. The walk and the
// run keep paths and passwords inside their fields; a longer text is cut
// rather than written past the field.
void CopyField(char* field, size_t fieldSize, const char* text) {
    size_t length = std::strlen(text);
    if (length >= fieldSize) length = fieldSize - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

void CDriverApp::LogJobFolder() {
    // The system's text (a full disk, no free name) says what failed, not where.
    // Asked for its size first: a folder too long for any job file's name is named too.
    const DWORD needed = GetTempPathA(0, nullptr);
    if (needed == 0) return;
    std::string folder(needed, '\0');
    const DWORD length = GetTempPathA(needed, &folder[0]);
    if (length == 0 || length >= needed) return;
    folder.resize(length);
    Log("Error: cannot create a job file in %s", folder.c_str());
}

void MakeJobCommand(const JobFile& job, char* command) {
    FormatJobCommand(job.tempPath, command);
}

JobPrepared CDriverApp::PrepareJob(const char* path, const char* jobPath, JobFile& job) {
    if (listOnly_) {
        // What the run would do: a listed file that it would refuse says so.
        const std::string refusal = ListRefusal(path);
        if (!refusal.empty()) Log("Error: %s", refusal.c_str());
        RecordFile(path, "skipped", refusal, FileSizeNow(path), 0);
        return JobPrepared::kDone;
    }
    // The path line could not be written: nobody reads the log, and no job
    // starts.
    if (logLost_) return JobPrepared::kEndsRun;

    job.path = path;
    job.started = std::chrono::steady_clock::now();
    job.sizeBefore = FileSizeNow(path);
    job.stampBefore = FileStampNow(path);
    job.executeError.clear();
    const std::string refusal = ListRefusal(path);
    if (!refusal.empty()) {
        Log("Error: %s", refusal.c_str());
        RecordFile(path, "skipped", refusal, job.sizeBefore, 0);
        return JobPrepared::kDone;
    }

    // The host runs in a folder of its own: it is given the full path.
    char fullPath[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(jobPath, sizeof fullPath, fullPath, nullptr);
    if (fullLength == 0) {
        ReportSystemError();
        RecordFile(path, "skipped", "the full path cannot be formed", job.sizeBefore, 0);
        return JobPrepared::kDone;
    }
    if (fullLength >= sizeof fullPath) {
        // Named by the full path: the one that does not fit, which can be
        // much longer than the path the walk formed.
        std::string longPath(fullLength, '\0');
        const DWORD longLength = GetFullPathNameA(jobPath, fullLength, &longPath[0], nullptr);
        longPath.resize(longLength < fullLength ? longLength : 0);
        const std::string shown = longLength < fullLength ? longPath : std::string(jobPath);
        Log("Error: path too long: %s", shown.c_str());
        RecordFile(path, "skipped", "path too long: " + shown, job.sizeBefore, 0);
        return JobPrepared::kDone;
    }

    FileMap map;
    try {
        {
            // An interrupt between the creation and the guard would leave
            // the file behind.
            InterruptsHeld held;
            if (!map.CreateTemp(nullptr, "nv", kBlockSize, false, false)) {
                ReportSystemError();
                RecordFile(path, "failed", "the job file cannot be made", job.sizeBefore, 0);
                LogJobFolder();
                return JobPrepared::kEndsRun;
            }
            CopyField(job.tempPath, sizeof job.tempPath, map.name);
            job.guardSlot = GuardJobFile(job.tempPath);
        }

        JobBlock* block = static_cast<JobBlock*>(map.view);
        std::memcpy(block->magic, kJobBlockMagicText, sizeof block->magic);
        block->version = kJobBlockVersion;
        block->blockSize = kBlockSize;
        CopyField(block->sourcePath, sizeof block->sourcePath, fullPath);
        // A check saves nothing: its empty target keeps a plug-in that does
        // not know checks from saving.
        if (!checkOnly_) CopyField(block->targetPath, sizeof block->targetPath, fullPath);
        CopyField(block->userPassword, sizeof block->userPassword, userPassword_.Text());
        CopyField(block->ownerPassword, sizeof block->ownerPassword, ownerPassword_.Text());
        block->permissions = permissions_;
        block->linearize = linearize_ ? 1 : 0;
        block->createThumbnails = createThumbnails_ ? 1 : 0;
        block->deleteThumbnails = deleteThumbnails_ ? 1 : 0;
        block->errorText[0] = '\0';
        block->request = checkOnly_ ? kJobRequestCheck : kJobRequestSecure;
        map.Close();
        return JobPrepared::kReady;
    } catch (...) {
        map.Close();
        ReleaseJobFile(job.guardSlot);
        job.guardSlot = -1;
        return JobPrepared::kEndsRun;
    }
}

bool CDriverApp::ReadBackJob(JobFile& job, bool timedOut) {
    FileMap map;
    try {
        if (!map.Open(job.tempPath, kBlockSize, false, true)) {
            const bool hostHoldsIt = timedOut && GetLastError() == ERROR_SHARING_VIOLATION;
            ReportSystemError();
            // The host is still at the job: the run ends all the same, but
            // not before the file with the passwords is gone, if the host
            // lets go of it in time; what it made of the file is then logged.
            JobAnswer answer{};
            const bool released =
                hostHoldsIt && ReadOnceReleased(map, job.tempPath, ReleaseWait(timeOut_), &answer);
            ReleaseJobFile(job.guardSlot);
            job.guardSlot = -1;
            if (released)
                RecordJob(job, answer.errorText, answer.outcome, true);
            else
                RecordFile(job.path, "failed", "the job file cannot be read back", job.sizeBefore, 0);
            return false;
        }
        const JobAnswer answer = ReadAnswer(map);
        if (answer.errorText[0] != '\0') Log("Error: %s", answer.errorText);
        map.Close();
        ReleaseJobFile(job.guardSlot);
        job.guardSlot = -1;
        RecordJob(job, answer.errorText, answer.outcome, false);
        return true;
    } catch (...) {
        map.Close();
        ReleaseJobFile(job.guardSlot);
        job.guardSlot = -1;
        return false;
    }
}
