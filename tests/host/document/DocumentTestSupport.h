#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

// A fresh folder of fixtures per test, and the outside tools that look at files.
namespace testsupport {

// A temporary folder with the fixtures written into it.
class FixtureFolder : public TempFolder {
public:
    // base: where the folder is made (empty: the system's temporary folder).
    explicit FixtureFolder(const std::string& base = "");
};

// The integer that follows key (and blanks) in text; false when there is none.
bool NumberAfter(const std::string& text, const std::string& key, long long& value);

// The outside tools that check our output.
testsupport::ProgramResult Tool(const std::vector<std::string>& argv);
// "P = <n>" of qpdf --show-encryption, as the 32-bit word.
bool ReadPermissionWord(const std::string& path, const std::string& password, unsigned& word);
int PageCountByPdfinfo(const std::string& path, const std::string& password = "");
std::string TextByPdftotext(const std::string& path, const std::string& password = "");

// The fixture images.pdf with 3 MB of noise added to its first page (not
// drawn): larger than the host copies into memory. Its path in folder.
std::string LargeImages(const FixtureFolder& folder);

// The 768-byte colour table that the plug-in hands over for thumbnails.
std::vector<unsigned char> ThumbnailPalette();

}  // namespace testsupport
