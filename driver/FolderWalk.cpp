// The folder walk: the matching files of a folder first, in search order, then
// (with subfolders) the walk of each subfolder, depth first.
#include <sys/stat.h>

#include <new>
#include <string>

#include "CDriverApp.h"
#include "Win32Api.h"

namespace {

// A path that fits a MAX_PATH buffer with its NUL.
bool Fits(const std::string& path) { return path.size() < MAX_PATH; }

bool IsDirectory(const WIN32_FIND_DATAA& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One directory search, closed when it goes out of scope.
class Search {
public:
    explicit Search(const std::string& pattern) : handle_(FindFirstFileA(pattern.c_str(), &entry)) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() {
        if (Found()) FindClose(handle_);
    }
    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next() { return FindNextFileA(handle_, &entry) != FALSE; }

    WIN32_FIND_DATAA entry;

private:
    HANDLE handle_;
};

}  // namespace

void CDriverApp::WalkFolder(const char* folder) {
    struct stat status;
    if (stat(folder, &status) != 0) {
        Log("Error: cannot find path: %s", folder);
        // An empty name would become the bare separator, the file system's root: search nothing.
        if (folder[0] == '\0') return;
    }

    std::string prefix = folder;
    if (prefix.back() != PATH_SEPARATOR) prefix += PATH_SEPARATOR;

    std::string pattern = prefix + mask.Text();
    if (!Fits(pattern)) {
        Log("Error: path too long: %s", pattern.c_str());
    } else {
        Search search(pattern);
        for (bool more = search.Found(); more; more = search.Next()) {
            if (IsDirectory(search.entry)) continue;
            std::string path = prefix + search.entry.cFileName;
            if (!Fits(path)) {
                Log("Error: path too long: %s", path.c_str());
                continue;
            }
            if (!fileList.Append(path.c_str())) throw std::bad_alloc();
        }
    }

    if (!subfolders) return;
    pattern = prefix + "*";
    if (!Fits(pattern)) {
        Log("Error: path too long: %s", pattern.c_str());
        return;
    }
    Search search(pattern);
    for (bool more = search.Found(); more; more = search.Next()) {
        if (!IsDirectory(search.entry) || search.entry.cFileName[0] == '.') continue;
        std::string path = prefix + search.entry.cFileName;
        if (!Fits(path)) {
            Log("Error: path too long: %s", path.c_str());
            continue;
        }
        WalkFolder(path.c_str());
    }
}
