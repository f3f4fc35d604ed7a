/*
 * Drives the save shim through small files in the control folder: "armed" carries the number of
 * the save to stop, "paused" tells that one has stopped and "go" lets it continue. The environment
 * entries give the shim that folder and the tree. They must be in place when the host starts, and
 * Arm() comes before the save to be caught.
 */
#include "support/SavePause.h"

#include <cstdlib>
#include <filesystem>

#include "support/FileText.h"

namespace fs = std::filesystem;

namespace testsupport {

SavePause::SavePause(const std::string& control, const std::string& tree) : control_(control), tree_(tree) {
    fs::create_directories(control_);
}

SavePause::~SavePause() {
    // Disarming comes before the release, and the error code keeps a missing "armed" from throwing
    // out of the destructor.
    std::error_code ignored;
    fs::remove(control_ + "/armed", ignored);
    Release();
}

std::vector<std::string> SavePause::Environment() const {
    return {"LD_PRELOAD=" + std::string(NV_TEST_BIN_DIR) + "/libnv_save_shim.so",
            // A sanitized host would refuse a library loaded before its runtime.
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "NV_TEST_PAUSE_DIR=" + control_,
            "NV_TEST_PAUSE_TREE=" + tree_};
}

std::vector<std::unique_ptr<EnvironmentSetting>> SavePause::ApplyEnvironment() const {
    std::vector<std::unique_ptr<EnvironmentSetting>> settings;
    for (const std::string& entry : Environment()) {
        // Splits at the first '=' only, so ASAN_OPTIONS keeps the whole value
        // "verify_asan_link_order=0:detect_leaks=0".
        const std::size_t equals = entry.find('=');
        settings.push_back(std::make_unique<EnvironmentSetting>(entry.substr(0, equals).c_str(),
                                                                entry.substr(equals + 1).c_str()));
    }
    return settings;
}

void SavePause::Arm(int nth) {
    std::error_code ignored;
    // A "paused" left from an earlier round would make WaitPaused() return at once, so old notes
    // go before "armed" is written.
    fs::remove(control_ + "/paused", ignored);
    fs::remove(control_ + "/go", ignored);
    WriteFile(control_ + "/armed", std::to_string(nth));
}

bool SavePause::WaitPaused(const std::function<bool()>& giveUp, std::chrono::milliseconds limit) const {
    return WaitUntil([this] { return Exists(control_ + "/paused"); }, giveUp, limit);
}

pid_t SavePause::PausedPid() const {
    const std::vector<std::string> lines = Lines(ReadFile(control_ + "/paused"));
    return lines.empty() ? -1 : static_cast<pid_t>(std::atol(lines[0].c_str()));
}

std::string SavePause::PausedFile() const {
    const std::vector<std::string> lines = Lines(ReadFile(control_ + "/paused"));
    return lines.size() < 2 ? std::string() : lines[1];
}

void SavePause::Release() {
    if (Exists(control_)) WriteFile(control_ + "/go", "");
}

}  // namespace testsupport
