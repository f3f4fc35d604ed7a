// The folder walk: the matching files of a folder first, in search order, then
// (with subfolders) the walk of each subfolder, depth first. Links are where
// the walk could leave the tree or run in circles: a linked folder is never
// walked, and a linked file is taken only when the file it names lies inside
// the tree the walk began with. Each file's job names it by a path with no
// link in it (the tree's own path resolved once, a linked file's target), so
// that the host, which follows no link, reaches only what the walk saw.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "CDriverApp.h"
#include "ResolvedPath.h"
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

bool CDriverApp::FolderExists(const char* folder) {
    std::string probe = folder;
#ifdef _WIN32
    // The C runtime's stat refuses a folder named with a trailing separator.
    if (!probe.empty() && (probe.back() == '/' || probe.back() == PATH_SEPARATOR)) probe += '.';
#endif
    struct stat status;
    if (probe.empty() || stat(probe.c_str(), &status) != 0) {
        Log("Error: cannot find path: %s", folder);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        Log("Error: not a folder: %s", folder);
        return false;
    }
    return true;
}

void CDriverApp::WalkFolder(const char* folder) {
    WalkedTree tree;
    tree.root = ResolvedPath(folder);
    WalkTree(folder, tree.root, tree);
}

// jobFolder: the folder's path with no link in it, or empty where links are
// not resolved (the jobs then name the paths as walked).
void CDriverApp::WalkTree(const char* folder, const std::string& jobFolder, WalkedTree& tree) {
    struct stat status;
    if (stat(folder, &status) != 0) {
        Log("Error: cannot find path: %s", folder);
        // An empty name would become the bare separator, the file system's root: search nothing.
        if (folder[0] == '\0') return;
    }

    std::string prefix = folder;
    if (prefix.back() != PATH_SEPARATOR) prefix += PATH_SEPARATOR;
    std::string jobPrefix = jobFolder.empty() ? prefix : jobFolder;
    if (jobPrefix.back() != PATH_SEPARATOR) jobPrefix += PATH_SEPARATOR;

    std::string pattern = prefix + mask_.Text();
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
            std::string jobPath = jobPrefix + search.entry.cFileName;
            if (IsLink(search.entry)) {
                const std::string target = ResolvedPath(path);
                // A link that names nothing goes on to its job, which says so.
                if (!(target.empty() && errno == ENOENT) && !Inside(target, tree.root)) {
                    Log("Error: link to a file outside the folder: %s", path.c_str());
                    RecordFile(path, "skipped", "link to a file outside the folder: " + path,
                               FileSizeNow(path), 0);
                    continue;
                }
                if (!target.empty()) jobPath = target;
            }
            if (!fileList_.Append(path.c_str()) || !jobPathList_.Append(jobPath.c_str()))
                throw std::bad_alloc();
        }
    }

    if (!subfolders_) return;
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
        WalkTree(path.c_str(), jobFolder.empty() ? std::string() : jobPrefix + search.entry.cFileName, tree);
    }
}
