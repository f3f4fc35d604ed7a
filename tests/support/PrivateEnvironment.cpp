/*
 * Makes a set of private folders and directs programs to them in one of two ways: Apply changes
 * this process's own environment, while ChildEnvironment builds a list for one child and leaves
 * this process as it is. Both take their values from Private, which reads the current paths at
 * each call, so a folder moved later does not reach variables already set.
 */
#include "support/PrivateEnvironment.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {

PrivateEnvironment::PrivateEnvironment(const std::string& prefix, const std::string& base)
    : folder_(prefix, base) {
    std::error_code ignored;
    if (fs::is_directory("/dev/shm", ignored)) {
        memory_.emplace(prefix, "/dev/shm");
        runtime_ = memory_->path();
    } else {
        runtime_ = Root() + "/run";
    }
    // The runtime folder comes before its temp because create_directory makes one level only. In
    // shared memory it exists already, which create_directory accepts.
    for (const std::string& folder : {RuntimeDir(), TempDir(), DataDir(), StateDir(), TmpDir()}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
}

PrivateEnvironment::~PrivateEnvironment() {
    Restore();
    // Only a moved folder is removed here; the others belong to the TempFolder members, which are
    // destroyed after this body.
    if (!movedRuntime_.empty()) {
        std::error_code ignored;
        fs::remove_all(movedRuntime_, ignored);
    }
}

void PrivateEnvironment::UseRuntimeDir(const std::string& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    movedRuntime_ = folder;
    runtime_ = folder;
    fs::create_directory(TempDir());
    fs::permissions(TempDir(), fs::perms::owner_all);
}

PrivateEnvironment::Variables PrivateEnvironment::Private() const {
    return {{"XDG_RUNTIME_DIR", RuntimeDir()},
            {"XDG_DATA_HOME", DataDir()},
            {"XDG_DATA_DIRS", DataDir()},
            {"XDG_STATE_HOME", StateDir()},
            {"TMPDIR", TmpDir()}};
}

void PrivateEnvironment::Apply() {
    const Variables variables = Private();
    // A second Apply without a Restore sets the variables again but keeps the values saved first,
    // which are the real old ones.
    if (saved_.empty())
        for (const auto& variable : variables) {
            const char* old = std::getenv(variable.first.c_str());
            // nullopt marks a variable that was not set, so that Restore unsets it instead of
            // leaving it empty.
            saved_.emplace_back(variable.first,
                                old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
}

void PrivateEnvironment::Restore() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    saved_.clear();
}

std::vector<std::string> PrivateEnvironment::ChildEnvironment(const Variables& overrides) const {
    Variables chosen = Private();
    for (const auto& [name, value] : overrides) {
        bool replaced = false;
        for (auto& entry : chosen)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        // An override added here is found by a later one of the same name, so the last value wins.
        if (!replaced) chosen.emplace_back(name, value);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool ours = false;
        // The "=" keeps TMPDIR from matching a longer name such as TMPDIR2. Dropping the inherited
        // entry leaves the chosen one alone in the list.
        for (const auto& variable : chosen) ours = ours || entry.rfind(variable.first + "=", 0) == 0;
        if (!ours) env.push_back(entry);
    }
    for (const auto& [name, value] : chosen) env.push_back(name + "=" + value);
    return env;
}

}  // namespace testsupport
