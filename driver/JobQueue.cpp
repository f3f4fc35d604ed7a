/*
 * Tracks the entries with two indexes into one list: next_ moves on as Start hands entries out,
 * logged_ as TakeLogLines collects them, and logged_ never passes next_. Finish may come in any
 * order between the two; it stores an entry's lines until those before it are done.
 */
#include "JobQueue.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

// Made from the file's status as the platform's GetFileInformationByHandle
// makes it. On Windows the inode is always 0: every file of a drive is then
// taken for the same one, and its jobs go one at a time.
EntryIdentity IdentityOf(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return std::nullopt;
    const auto index = static_cast<unsigned long long>(status.st_ino);
    return FileIdentity{static_cast<DWORD>(status.st_dev), static_cast<DWORD>(index >> 32), static_cast<DWORD>(index)};
}

JobQueue::JobQueue(std::vector<EntryIdentity> entries) {
    entries_.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) entries_[i].identity = entries[i];
}

bool JobQueue::SameFileInFlight(int entry) const {
    const EntryIdentity& identity = entries_[entry].identity;
    if (!identity) return false;
    // Entries before logged_ have finished and those from next_ on have not started, so only this
    // range can hold a job in flight.
    for (int i = logged_; i < next_; ++i) {
        const Entry& other = entries_[i];
        if (other.started && !other.finished && other.identity && SameFile(*other.identity, *identity)) return true;
    }
    return false;
}

int JobQueue::Start() {
    if (ending_ || next_ >= static_cast<int>(entries_.size())) return -1;
    if (SameFileInFlight(next_)) return -1;
    entries_[next_].started = true;
    ++inFlight_;
    return next_++;
}

void JobQueue::Finish(int entry, std::vector<std::string> lines, bool endsRun) {
    // A second Finish for an entry would lower inFlight_ twice and make Done true too early.
    if (entry < 0 || entry >= next_ || !entries_[entry].started || entries_[entry].finished) return;
    entries_[entry].finished = true;
    entries_[entry].lines = std::move(lines);
    --inFlight_;
    if (endsRun) ending_ = true;
}

std::vector<std::string> JobQueue::TakeLogLines() {
    std::vector<std::string> due;
    // If entry 1 finishes before entry 0, nothing is due yet; once 0 finishes, the lines of both
    // come out and logged_ becomes 2.
    while (logged_ < next_ && entries_[logged_].finished) {
        for (std::string& line : entries_[logged_].lines) due.push_back(std::move(line));
        entries_[logged_].lines.clear();
        ++logged_;
    }
    return due;
}

bool JobQueue::Done() const {
    return inFlight_ == 0 && (ending_ || next_ >= static_cast<int>(entries_.size()));
}
