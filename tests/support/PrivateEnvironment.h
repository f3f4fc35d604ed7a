// A private world for tests that run our programs: a new temporary folder
// with its own data, state and temporary folders, and a runtime folder of its
// own in shared memory (where the programs put their job files, in its
// "temp"), so that no real host or registry is met and tests running side by
// side never meet.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

namespace testsupport {

class PrivateEnvironment {
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;

    // Makes <base>/<prefix>XXXXXX (base empty: the system's temporary folder)
    // and in it data, state and tmp, and /dev/shm/<prefix>XXXXXX for the
    // runtime folder with its temp (under the root where /dev/shm is not a
    // folder), each 0700. Throws when it cannot.
    explicit PrivateEnvironment(const std::string& prefix, const std::string& base = "");
    // Restores the variables if they were applied; the folders go with
    // everything in them.
    ~PrivateEnvironment();
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

    const std::string& Root() const { return folder_.path(); }
    std::string RuntimeDir() const { return runtime_; }
    std::string DataDir() const { return Root() + "/data"; }
    std::string StateDir() const { return Root() + "/state"; }
    // Where the programs make their temporary files: temp in the runtime folder.
    std::string TempDir() const { return runtime_ + "/temp"; }
    // TMPDIR, which the programs use only where the runtime folder cannot be.
    std::string TmpDir() const { return Root() + "/tmp"; }

    // Moves the runtime folder to folder (made 0700 with its temp, and
    // removed at the end), before anything has been started or applied.
    void UseRuntimeDir(const std::string& folder);

    // XDG_RUNTIME_DIR, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_STATE_HOME and TMPDIR
    // with their private values.
    Variables Private() const;

    // Sets the variables in this process's environment (and so in every
    // child's), keeping the old values for Restore.
    void Apply();
    // Puts back what Apply replaced; nothing when it was not applied.
    void Restore();

    // This process's environment with the variables replaced by their
    // private values, then by overrides: "NAME=value" entries for execve.
    std::vector<std::string> ChildEnvironment(const Variables& overrides = {}) const;

private:
    TempFolder folder_;
    std::optional<TempFolder> memory_;
    std::string runtime_;
    std::string movedRuntime_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
