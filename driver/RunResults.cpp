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
    checkOnly_ = check;
    if (check)
        results_.SetKinds(
            {"as-asked", "not-secured", "secured-otherwise", "cannot-tell", "refused", "failed", "skipped"});
    else
        results_.SetKinds({"secured", "already-secured", "refused", "failed", "skipped"});
}

bool CDriverApp::OpenResults(const char* resultFileName) {
    if (!resultFileName) return true;
    std::string problem;
    if (results_.Open(resultFileName, &problem)) return true;
    Log("Error: cannot open result file: %s", problem.c_str());
    return false;
}

void CDriverApp::FinishResults(int status, bool interrupted) { results_.Finish(status, interrupted); }

// A listing (-ts) checks nothing, so it finds nothing amiss either.
bool CDriverApp::AllAsAsked() const {
    return !checkOnly_ || listOnly_ || results_.CountOtherThan("as-asked") == 0;
}

void CDriverApp::RecordFile(const std::string& path, const char* result, const std::string& error,
                            int64_t sizeBefore, int64_t ms) {
    results_.Add(path, result, error, sizeBefore, FileSizeNow(path), ms);
}

namespace {

// What the host's answer makes of a file: its result word, the line the log
// shows for it (null: none beyond the path) and how the line after a time-out
// names it.
struct Answer {
    const char* result;
    const char* line;
    const char* afterTimeOut;
};

Answer AnswerOf(bool checkOnly, uint8_t outcome) {
    if (!checkOnly) {
        if (outcome == kJobOutcomeAlreadySecured)
            return {"already-secured", "Already secured as asked: left unchanged",
                    "already secured as asked, left unchanged"};
        return {"secured", nullptr, "secured"};
    }
    switch (outcome) {
        case kJobOutcomeNotSecured:
            return {"not-secured", "Check: not secured", "check: not secured"};
        case kJobOutcomeAsAsked:
            return {"as-asked", "Check: secured as asked", "check: secured as asked"};
        case kJobOutcomeOtherwise:
            return {"secured-otherwise", "Check: secured otherwise", "check: secured otherwise"};
        case kJobOutcomeCannotTell:
            return {"cannot-tell", "Check: cannot tell without a password",
                    "check: cannot tell without a password"};
        default:
            // A host that does not know checks: the job's empty target path kept it from saving.
            return {"failed", "Error: the host did not check the file", "the host did not check the file"};
    }
}

}  // namespace

void CDriverApp::RecordJob(const JobFile& job, const char* errorText, uint8_t outcome, bool afterTimeOut) {
    const int64_t ms = MsSince(job.started);
    // After a time-out the execute's error line is logged already, and one
    // more line says what became of the file once the host let go of it.
    //
    // The host's error text: it looked at the file and would not (or could
    // not) do what was asked. Logged where the job file is read, but for the
    // line after a time-out.
    if (errorText[0] != '\0') {
        if (afterTimeOut) Log("Error: the job ended after the time-out: %s", errorText);
        return RecordFile(job.path, "refused", errorText, job.sizeBefore, ms);
    }
    // No answer from the host.
    if (!afterTimeOut && !job.executeError.empty())
        return RecordFile(job.path, "failed", "cannot execute DDE Command: " + job.executeError,
                          job.sizeBefore, ms);
    // A secure job that ended after its time-out and left no answer: the
    // host may as well have given it up (it died, or was stopped), so the
    // file tells whether it was saved.
    if (afterTimeOut && !checkOnly_ && outcome == kJobOutcomeNone &&
        FileStampNow(job.path) == job.stampBefore) {
        Log("Error: the job ended after the time-out: %s", "the file is unchanged");
        return RecordFile(job.path, "failed", "the job ended after the time-out; the file is unchanged",
                          job.sizeBefore, ms);
    }
    const Answer answer = AnswerOf(checkOnly_, outcome);
    if (afterTimeOut)
        Log("Error: the job ended after the time-out: %s", answer.afterTimeOut);
    else if (answer.line)
        Log("%s", answer.line);
    const bool failed = std::string(answer.result) == "failed";
    RecordFile(job.path, answer.result, failed ? answer.afterTimeOut : "", job.sizeBefore, ms);
}
