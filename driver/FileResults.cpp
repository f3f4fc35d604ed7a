/*
 * Tallies the results of a run by name and, while out_ is set, writes them as JSON lines. Open
 * points out_ at standard output or at the stream file_ owns; Add counts a file, then writes its
 * line, and Finish writes the totals and clears out_. Without an open stream the counting goes on
 * and nothing is written. counts_ holds the numbers sorted by name, so kinds_ keeps the order for
 * the run object.
 */
#include "FileResults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#ifdef _WIN32
#include "Win32Api.h"
#endif

namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 keeps the object on one line. The library's default handler would throw on bytes
// that are not UTF-8.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

int64_t FileSizeNow(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return 0;
    return static_cast<int64_t>(status.st_size);
}

FileStamp FileStampNow(const std::string& path) {
    FileStamp stamp;
#ifdef _WIN32
    // The time of the last write to 100 ns; a stat's is to the second.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    stamp.writeTime =
        static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
#else
    // Looked at, not opened: an open would break the lease of a host at work on the file.
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return stamp;
    stamp.size = static_cast<int64_t>(status.st_size);
    stamp.writeTime = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.inode = static_cast<uint64_t>(status.st_ino);
#endif
    return stamp;
}

FileResults::FileResults() = default;
FileResults::~FileResults() = default;

void FileResults::SetKinds(const std::vector<std::string>& kinds) {
    kinds_ = kinds;
    // emplace leaves a count that is already there unchanged.
    for (const std::string& kind : kinds_) counts_.emplace(kind, 0);
}

bool FileResults::Open(const char* name, std::string* problem) {
    if (std::strcmp(name, "-") == 0) {
        out_ = &std::cout;
        return true;
    }
    // Binary: every line ends with a line feed alone, on every system.
    auto file = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::app | std::ios::binary);
    if (!file->good()) {
        *problem = std::string(name) + ": " + std::strerror(errno);
        return false;
    }
    file_ = std::move(file);
    // Taken from file_, since the move has left the local pointer empty.
    out_ = file_.get();
    return true;
}

void FileResults::Add(const std::string& path, const std::string& result, const std::string& error,
                      int64_t sizeBefore, int64_t sizeAfter, int64_t ms) {
    // Must come before the increment, which creates the entry: a result not given to SetKinds is
    // then listed once, after those known so far.
    if (counts_.find(result) == counts_.end()) kinds_.push_back(result);
    ++counts_[result];
    if (!out_) return;
    Json line;
    line["path"] = path;
    line["result"] = result;
    line["error"] = error;
    line["size_before"] = sizeBefore;
    line["size_after"] = sizeAfter;
    line["ms"] = ms;
    WriteLine(Dump(line));
}

int FileResults::Count(const std::string& result) const {
    auto found = counts_.find(result);
    return found == counts_.end() ? 0 : found->second;
}

int FileResults::CountOtherThan(const std::string& result) const {
    int count = 0;
    for (const auto& [kind, n] : counts_)
        if (kind != result) count += n;
    return count;
}

void FileResults::Finish(int status, bool interrupted) {
    if (!out_) return;
    Json run;
    for (const std::string& kind : kinds_) run[kind] = counts_[kind];
    run["status"] = status;
    run["interrupted"] = interrupted;
    Json line;
    line["run"] = run;
    WriteLine(Dump(line));
    // Cleared before the stream is destroyed, so that a later Add only counts and a second Finish
    // does nothing.
    out_ = nullptr;
    file_.reset();
}

void FileResults::WriteLine(const std::string& line) {
    *out_ << line << '\n';
    out_->flush();
}
