// What came of each file, for the result file (-r) and for a check's exit
// status: the driver's own refusals, the host's answers and the DDE's
// failures, each reduced to one result word.
#include <chrono>
#include <string>

#include "CDriverApp.h"
#include "JobBlock.h"
#include "JobFile.h"

namespace {

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

void CDriverApp::SetCheckOnly(bool check) {
    checkOnly = check;
    if (check)
        results.SetKinds(
            {"as-asked", "not-secured", "secured-otherwise", "cannot-tell", "refused", "failed", "skipped"});
    else
        results.SetKinds({"secured", "already-secured", "refused", "failed", "skipped"});
}

bool CDriverApp::OpenResults(const char* resultFileName) {
    if (!resultFileName) return true;
    std::string problem;
    if (results.Open(resultFileName, &problem)) return true;
    Log("Error: cannot open result file: %s", problem.c_str());
    return false;
}

void CDriverApp::FinishResults(int status, bool interrupted) { results.Finish(status, interrupted); }

// A listing (-ts) checks nothing, so it finds nothing amiss either.
bool CDriverApp::AllAsAsked() const {
    return !checkOnly || listOnly || results.CountOtherThan("as-asked") == 0;
}

void CDriverApp::RecordFile(const std::string& path, const char* result, const std::string& error,
                            int64_t sizeBefore, int64_t ms) {
    results.Add(path, result, error, sizeBefore, FileSizeNow(path), ms);
}

void CDriverApp::RecordJob(const JobFile& job, const char* errorText, uint8_t outcome) {
    const int64_t ms = MsSince(job.started);
    // The host's error text: it looked at the file and would not (or could
    // not) do what was asked.
    if (errorText[0] != '\0') return RecordFile(job.path, "refused", errorText, job.sizeBefore, ms);
    // No answer from the host.
    if (!job.executeError.empty())
        return RecordFile(job.path, "failed", "cannot execute DDE Command: " + job.executeError,
                          job.sizeBefore, ms);
    if (!checkOnly) {
        if (outcome == kJobOutcomeAlreadySecured) {
            Log("Already secured as asked: left unchanged");
            return RecordFile(job.path, "already-secured", "", job.sizeBefore, ms);
        }
        return RecordFile(job.path, "secured", "", job.sizeBefore, ms);
    }
    switch (outcome) {
        case kJobOutcomeNotSecured:
            Log("Check: not secured");
            return RecordFile(job.path, "not-secured", "", job.sizeBefore, ms);
        case kJobOutcomeAsAsked:
            Log("Check: secured as asked");
            return RecordFile(job.path, "as-asked", "", job.sizeBefore, ms);
        case kJobOutcomeOtherwise:
            Log("Check: secured otherwise");
            return RecordFile(job.path, "secured-otherwise", "", job.sizeBefore, ms);
        case kJobOutcomeCannotTell:
            Log("Check: cannot tell without a password");
            return RecordFile(job.path, "cannot-tell", "", job.sizeBefore, ms);
        default: {
            // A host that does not know checks: the job's empty target path kept it from saving.
            const char* text = "the host did not check the file";
            Log("Error: %s", text);
            return RecordFile(job.path, "failed", text, job.sizeBefore, ms);
        }
    }
}
