// Descriptors 0, 1 and 2 are the standard streams. A program started with one
// of them closed would hand that number to the next file or socket it opens,
// and its own error output would then be written into it.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0 to 2 that is closed. Called first
// thing at a program's entry.
void OpenMissingStandardDescriptors();

}  // namespace platform
