// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace testsupport {

class TempFolder {
public:
    // Makes <base>/<prefix>XXXXXX (base empty: the system's temporary
    // folder). Throws when it cannot.
    explicit TempFolder(const std::string& prefix = "nvtest-", const std::string& base = "");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file of the given contents and returns its path.
    std::string Write(const std::string& name, const std::string& contents) const;

private:
    std::string path_;
};

// A base for a folder that another user must reach: the system's temporary
// folder when every folder on its path lets others pass, else /tmp (mode
// 1777 wherever the file system is standard). A private TMPDIR, inside a
// folder of mode 0700, is so no obstacle to such a test. Throws when neither
// will do.
std::string BaseOthersCanReach();

}  // namespace testsupport
