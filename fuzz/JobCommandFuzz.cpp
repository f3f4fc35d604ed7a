// The DDE command server's reading of an execute command: arbitrary bytes as
// the transaction's data, through the server's callback, and the command
// grammar on its own. A command is taken only in the one form the driver
// writes, the path it names reaches the job file's open whole and within the
// path buffer, and the data is released exactly once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "JobProtocol.h"
#include "FakePluginHost.h"
#include "FuzzCheck.h"

namespace {

const std::string kPrefix = "[norvastel(\"";
const std::string kSuffix = "\")]";

// The path that the command names, when it is of the driver's form: prefix,
// path, suffix. The one short form "[norvastel(")]" names the empty path.
bool DriverForm(std::string_view text, std::string* path) {
    if (text == "[norvastel(\")]") {
        path->clear();
        return true;
    }
    if (text.size() < kPrefix.size() + kSuffix.size()) return false;
    if (text.substr(0, kPrefix.size()) != kPrefix) return false;
    if (text.substr(text.size() - kSuffix.size()) != kSuffix) return false;
    *path = std::string(text.substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size()));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string_view text(bytes, size);

    // The grammar alone: it accepts exactly the driver's form.
    std::string_view parsed;
    std::string expected;
    const bool accepted = ParseJobCommand(text, &parsed);
    FUZZ_CHECK(accepted == DriverForm(text, &expected));
    if (accepted) {
        FUZZ_CHECK(parsed == expected);
        FUZZ_CHECK(parsed.data() >= bytes && parsed.data() + parsed.size() <= bytes + size);
    }
    // The driver's own command for these bytes as a path gives them back.
    std::string_view back;
    FUZZ_CHECK(ParseJobCommand(kPrefix + std::string(text) + kSuffix, &back) && back == text);

    // Through the server: the data as the transaction carries it. The text
    // ends at its first NUL; data without one is no command.
    fakehost::Reset();
    std::vector<char> transaction(bytes, bytes + size);
    HDDEDATA answer = fakehost::Execute(transaction);
    const fakehost::Record& record = fakehost::gRecord;
    FUZZ_CHECK(record.accessed == 1 || size == 0);
    FUZZ_CHECK(record.unaccessed == record.accessed || (size == 0 && record.unaccessed == 0));
    const char* nul = static_cast<const char*>(std::memchr(bytes, '\0', size));
    std::string path;
    const bool command = nul != nullptr && DriverForm(std::string_view(bytes, nul - bytes), &path);
    if (command && path.size() < MAX_PATH) {
        FUZZ_CHECK(record.openedPath == path);
    } else {
        FUZZ_CHECK(record.openedPath.empty() && answer == nullptr);
    }
    // No job file exists here, so no command is acknowledged and no job runs.
    FUZZ_CHECK(answer == nullptr && record.docsOpened == 0 && record.frameDepth == 0);
    return 0;
}
