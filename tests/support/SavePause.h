// The save shim's pause point, from the test's side. The shim (a preload
// library of the tests, loaded into a host) stops a save of a file under a
// tree just before the new file is renamed over its target, and holds it
// there until the test lets it go: the way to have a job in progress for as
// long as a test needs, on a machine of any speed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Deadline.h"
#include "support/EnvironmentSetting.h"

namespace testsupport {

class SavePause {
public:
    // control: a folder of its own for the shim's notes; tree: the folder
    // whose saves may stop.
    SavePause(const std::string& control, const std::string& tree);
    // Lets a save that is still held go on.
    ~SavePause();
    SavePause(const SavePause&) = delete;
    SavePause& operator=(const SavePause&) = delete;

    // "NAME=value" entries that load the shim into a program and point it
    // here, for /usr/bin/env in front of the command that starts the host.
    std::vector<std::string> Environment() const;
    // The same set in this process's environment (and so in every child's)
    // until the object returned goes: for a host started by activation.
    std::vector<std::unique_ptr<EnvironmentSetting>> ApplyEnvironment() const;

    // The nth save under the tree from now on stops (counted over every
    // process with the shim).
    void Arm(int nth = 1);
    // Until a save has stopped; false at the limit or, earlier, once giveUp()
    // is true (say, the program that should save has ended).
    bool WaitPaused(const std::function<bool()>& giveUp = [] { return false; },
                    std::chrono::milliseconds limit = kGenerousWait) const;
    // The process whose save stopped, and the file it was flushing.
    pid_t PausedPid() const;
    std::string PausedFile() const;
    // Lets the stopped save go on.
    void Release();

private:
    std::string control_;
    std::string tree_;
};

}  // namespace testsupport
