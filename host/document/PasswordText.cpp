/*
 * Copies at most the limit; a shorter or empty password comes back whole.
 */
#include "PasswordText.h"

namespace host {

std::string PasswordBytes(const std::string& given) { return given.substr(0, kMaxPasswordBytes); }

}  // namespace host
