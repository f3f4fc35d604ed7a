/*
 * Makes a uniquely named folder for a test and deletes it on destruction, even when the test left
 * folders in it without rights. A separate helper picks a base that other users can reach by
 * checking the search right on each folder of the path.
 */
#include "support/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "support/FileText.h"

namespace fs = std::filesystem;

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix, const std::string& base) {
    std::string pattern =
        (base.empty() ? fs::temp_directory_path().string() : base) + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // A test may have taken the rights away from a folder in it.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Rights are added to each folder before the iterator steps into it. Links are skipped, since
    // changing permissions through one would alter its target, perhaps outside this folder.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

namespace {

// True when every folder from the root down to path (itself included) lets
// others search it.
bool OthersCanPass(const fs::path& path) {
    std::error_code error;
    // Links are resolved first, so the folders checked are the real ones: for /tmp, "/" and then
    // "/tmp".
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    fs::path at;
    for (const fs::path& part : real) {
        at /= part;
        // A failed status can report unknown permissions, which have every bit set, so the error
        // is tested as well.
        if ((fs::status(at, error).permissions() & fs::perms::others_exec) == fs::perms::none || error)
            return false;
    }
    return true;
}

}  // namespace

std::string BaseOthersCanReach() {
    const std::string temp = fs::temp_directory_path().string();
    if (OthersCanPass(temp)) return temp;
    if (OthersCanPass("/tmp")) return "/tmp";
    throw std::runtime_error("no temporary folder that other users can reach: neither " + temp + " nor /tmp");
}

std::string TempFolder::Write(const std::string& name, const std::string& contents) const {
    const std::string file = *this / name;
    WriteFile(file, contents);
    return file;
}

}  // namespace testsupport
