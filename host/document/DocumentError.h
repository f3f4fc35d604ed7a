#pragma once

#include <stdexcept>
#include <string>

namespace host {

// A failed document operation. what() is the text shown to the user: it says
// what failed and with which file, and never holds a password.
class DocumentError : public std::runtime_error {
public:
    // The longest text the host hands on (its error buffers hold 255 bytes).
    static constexpr size_t kMaxText = 250;

    explicit DocumentError(const std::string& text);

    // "<action> <path>: <reason>", with the path shortened in front when the
    // whole text would not fit, so the file's own name stays readable.
    static DocumentError About(const std::string& action, const std::string& path,
                               const std::string& reason);

    // The text of an errno value in the words a user of a batch tool expects.
    static std::string ReasonFromErrno(int error);
};

}  // namespace host
