#include "JobQueue.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <numeric>
#include <utility>

// Made from the file's status as the platform's GetFileInformationByHandle
// makes it. On Windows the inode is always 0: every file of a drive is then
// taken for the same one, and its jobs go one at a time.
EntryIdentity IdentityOf(const char* path, unsigned long long& size) {
    size = 0;
    struct stat status;
    if (stat(path, &status) != 0) return std::nullopt;
    size = status.st_size > 0 ? static_cast<unsigned long long>(status.st_size) : 0;
    const auto index = static_cast<unsigned long long>(status.st_ino);
    return FileIdentity{static_cast<DWORD>(status.st_dev), static_cast<DWORD>(index >> 32), static_cast<DWORD>(index)};
}

JobQueue::JobQueue(std::vector<EntryIdentity> entries, std::vector<int> startOrder)
    : order_(std::move(startOrder)) {
    entries_.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) entries_[i].identity = entries[i];
    if (order_.size() != entries_.size()) {
        order_.resize(entries_.size());
        std::iota(order_.begin(), order_.end(), 0);
    }
}

bool JobQueue::SameFileInFlight(int entry) const {
    const EntryIdentity& identity = entries_[entry].identity;
    if (!identity) return false;
    for (int running : running_) {
        const EntryIdentity& other = entries_[running].identity;
        if (other && SameFile(*other, *identity)) return true;
    }
    return false;
}

int JobQueue::Start() {
    if (ending_ || next_ >= order_.size()) return -1;
    const int entry = order_[next_];
    if (SameFileInFlight(entry)) return -1;
    entries_[entry].started = true;
    running_.push_back(entry);
    ++inFlight_;
    ++next_;
    return entry;
}

void JobQueue::UseListOrder() { std::sort(order_.begin() + static_cast<std::ptrdiff_t>(next_), order_.end()); }

void JobQueue::Finish(int entry, std::vector<std::string> lines, bool endsRun) {
    if (entry < 0 || entry >= static_cast<int>(entries_.size()) || !entries_[entry].started ||
        entries_[entry].finished)
        return;
    entries_[entry].finished = true;
    entries_[entry].lines = std::move(lines);
    running_.erase(std::find(running_.begin(), running_.end(), entry));
    --inFlight_;
    if (endsRun) ending_ = true;
}

std::vector<std::string> JobQueue::TakeLogLines() {
    std::vector<std::string> due;
    while (logged_ < entries_.size()) {
        Entry& entry = entries_[logged_];
        if (!entry.finished && (entry.started || !ending_)) break;
        for (std::string& line : entry.lines) due.push_back(std::move(line));
        entry.lines.clear();
        ++logged_;
    }
    return due;
}

bool JobQueue::Done() const { return inFlight_ == 0 && (ending_ || next_ >= order_.size()); }
