/*
 * Creates folder trees for the driver's tests.
 */
#include "DriverHarness.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

// Makes missing parents too; an existing folder is fine, failure throws.
void MakeDirs(const std::string& path) { fs::create_directories(path); }

}  // namespace testsupport
