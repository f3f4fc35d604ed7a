#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"

// A fresh folder of fixtures per test, and small helpers to look at files.
namespace doctest {

class FixtureFolder {
public:
    FixtureFolder();   // makes the folder and writes the fixtures into it
    ~FixtureFolder();  // removes it with everything in it

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Names in a folder, sorted, without . and ..
std::vector<std::string> ListFolder(const std::string& folder);
mode_t ModeOf(const std::string& path);

// The integer that follows key (and blanks) in text; false when there is none.
bool NumberAfter(const std::string& text, const std::string& key, long long& value);

// The outside tools that check our output.
testsupport::ProgramResult Tool(const std::vector<std::string>& argv);
// "P = <n>" of qpdf --show-encryption, as the 32-bit word.
bool ReadPermissionWord(const std::string& path, const std::string& password, unsigned& word);
int PageCountByPdfinfo(const std::string& path, const std::string& password = "");
std::string TextByPdftotext(const std::string& path, const std::string& password = "");

// The 768-byte colour table that the plug-in hands over for thumbnails.
std::vector<unsigned char> ThumbnailPalette();

}  // namespace doctest
