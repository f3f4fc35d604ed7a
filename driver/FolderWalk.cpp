// The folder walk: the matching files of a folder first, in search order, then
// (with subfolders) the walk of each subfolder, depth first. Links are where
// the walk could leave the tree or run in circles: a linked folder is never
// walked, and a linked file is taken only when the file it names lies inside
// the tree the walk began with.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "CDriverApp.h"
#include "SaveTemporaryName.h"
#include "Win32Api.h"

// What one walk keeps from its start to its end.
struct WalkedTree {
    std::string root;  // the walked folder with its links resolved, or empty
};

namespace {

// A path that fits a MAX_PATH buffer with its NUL.
bool Fits(const std::string& path) { return path.size() < MAX_PATH; }

bool IsDirectory(const WIN32_FIND_DATAA& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(const WIN32_FIND_DATAA& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The path with every link resolved; empty when that fails (ENOENT: it names nothing).
std::string Resolved(const std::string& path) {
#ifdef _WIN32
    // Not resolved on this system: a link counts as leading out of the tree.
    (void)path;
    errno = EINVAL;
    return std::string();
#else
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    return resolved;
#endif
}

bool Inside(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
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
    WalkedTree tree;
    tree.root = Resolved(folder);
    WalkTree(folder, tree);
}

void CDriverApp::WalkTree(const char* folder, WalkedTree& tree) {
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
            // A save's temporary file, left by a host that was killed.
            if (savetemp::IsName(search.entry.cFileName)) continue;
            std::string path = prefix + search.entry.cFileName;
            if (!Fits(path)) {
                Log("Error: path too long: %s", path.c_str());
                RecordFile(path, "skipped", "path too long: " + path, 0, 0);
                continue;
            }
            if (IsLink(search.entry)) {
                const std::string target = Resolved(path);
                // A link that names nothing goes on to its job, which says so.
                if (!(target.empty() && errno == ENOENT) && !Inside(target, tree.root)) {
                    Log("Error: link to a file outside the folder: %s", path.c_str());
                    RecordFile(path, "skipped", "link to a file outside the folder: " + path,
                               FileSizeNow(path), 0);
                    continue;
                }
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
        if (IsLink(search.entry)) continue;  // no loops, no way out of the tree
        std::string path = prefix + search.entry.cFileName;
        if (!Fits(path)) {
            Log("Error: path too long: %s", path.c_str());
            continue;
        }
        WalkTree(path.c_str(), tree);
    }
}
