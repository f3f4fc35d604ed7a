// What came of each file of a run, counted, and written (-r) as one JSON
// object a line for each file as it ends, and one for the run at its end.
// Each line is flushed as it is written, so that a scheduler reading the
// file, or a run broken off, has every line up to the last file.
//
//   {"path": "...", "result": "...", "error": "...", "size_before": N, "size_after": N, "ms": N}
//   {"run": {"<result>": n, ..., "status": 0|1, "interrupted": false|true}}
//
// A path or text that is not valid UTF-8 is written with each bad byte
// replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A file's size now, links followed; 0 when it has none to tell.
int64_t FileSizeNow(const std::string& path);

// What shows that a file was written or replaced: its size, its time of
// last write and, where the platform gives one, its inode (a save in place
// gives the file a new one). All 0 when the file cannot be looked at.
struct FileStamp {
    int64_t size = 0;
    int64_t writeTime = 0;  // in the platform's finest unit: ns here, 100 ns on Windows
    uint64_t inode = 0;
    bool operator==(const FileStamp& other) const {
        return size == other.size && writeTime == other.writeTime && inode == other.inode;
    }
};
FileStamp FileStampNow(const std::string& path);

class FileResults {
public:
    FileResults();
    ~FileResults();
    FileResults(const FileResults&) = delete;
    FileResults& operator=(const FileResults&) = delete;

    // The results the run's counts start with, each at 0, in the order the
    // run object lists them.
    void SetKinds(const std::vector<std::string>& kinds);
    // Opens the result file for appending ("-": standard output). False, with
    // the reason in problem, when it cannot be opened.
    bool Open(const char* name, std::string* problem);

    // One file's end: counted, and written when a result file is open.
    void Add(const std::string& path, const std::string& result, const std::string& error, int64_t sizeBefore,
             int64_t sizeAfter, int64_t ms);
    int Count(const std::string& result) const;
    // How many files ended with a result other than those given.
    int CountOtherThan(const std::string& result) const;

    // The run's object, once; then the file is closed.
    void Finish(int status, bool interrupted);

private:
    void WriteLine(const std::string& line);

    std::vector<std::string> kinds_;
    std::map<std::string, int> counts_;
    std::ostream* out_ = nullptr;
    std::unique_ptr<std::ostream> file_;
};
