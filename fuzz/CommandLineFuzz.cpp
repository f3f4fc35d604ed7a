// The driver's command-line parser on arbitrary arguments. Input: the
// arguments, each ended by a NUL (the first is the program's path). The
// result is compared with the option rules walked one argument at a time.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CCommandLine.h"
#include "FuzzCheck.h"
#include "Win32Api.h"

namespace {

struct Expected {
    const char* pathName = nullptr;
    const char* values[9] = {};  // -m, -u, -o, -to, -l, -uf, -of, -fl, -r
    bool flags[16] = {};         // -s, -np ... -ts, -v, --help (or -h), --version, -ck
    bool bad = false;            // anything wrong but a missing folder
    int jobs = 1;                // the last good count of -j
};

// Digits only, from lowest to highest.
bool GoodNumber(const char* text, unsigned long long lowest, unsigned long long highest,
                unsigned long long* number) {
    const size_t length = std::strlen(text);
    if (length == 0 || std::strspn(text, "0123456789") != length) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    if (errno != 0 || value < lowest || value > highest) return false;
    *number = value;
    return true;
}

const char* const kValueOptions[] = {"-m", "-u", "-o", "-to", "-l", "-uf", "-of", "-fl", "-r", "-j"};
const int kJobsOption = 9;
// -uf, -of, -fl and -r: "-" is a file too.
bool IsFileOption(int v) { return v >= 5 && v <= 8; }
const char* const kFlagOptions[] = {"-s",  "-np", "-ne", "-nc", "-nn", "-na",    "-nx",       "-nw",
                                    "-lz", "-ct", "-dt", "-ts", "-v",  "--help", "--version", "-ck"};
const int kFlags = 16;

bool IsDash(const char* value) { return value != nullptr && std::strcmp(value, "-") == 0; }

Expected Walk(int argc, const char* const* argv) {
    Expected expected;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (expected.pathName == nullptr)
                expected.pathName = argument;
            else
                expected.bad = true;  // a surplus argument
            continue;
        }
        bool known = std::strcmp(argument, "-no") == 0 || std::strcmp(argument, "-ns") == 0;
        for (int f = 0; f < kFlags; ++f) {
            if (std::strcmp(argument, kFlagOptions[f]) != 0) continue;
            expected.flags[f] = true;
            known = true;
        }
        if (std::strcmp(argument, "-h") == 0) expected.flags[13] = known = true;
        for (int v = 0; v <= kJobsOption; ++v) {
            if (std::strcmp(argument, kValueOptions[v]) != 0) continue;
            known = true;
            const bool hasValue = i + 1 < argc && (argv[i + 1][0] != '-' ||
                                                   (IsFileOption(v) && std::strcmp(argv[i + 1], "-") == 0));
            if (!hasValue) {
                expected.bad = true;
                break;
            }
            const char* value = argv[++i];
            unsigned long long number = 0;
            if (v == kJobsOption) {
                if (GoodNumber(value, 1, 64, &number))
                    expected.jobs = static_cast<int>(number);
                else
                    expected.bad = true;
                break;
            }
            expected.values[v] = value;
            // A mask names files inside the folder: no separator of either kind this system has.
            if (v == 0 &&
                (std::strchr(value, '/') != nullptr || std::strchr(value, PATH_SEPARATOR) != nullptr))
                expected.bad = true;
            if (v == 3 && !GoodNumber(value, 1, 2147483647, &number)) expected.bad = true;
        }
        if (!known) expected.bad = true;
    }
    // A list goes with neither a mask nor subfolders, and shares no standard input.
    if (expected.values[7] &&
        (expected.values[0] || expected.flags[0] ||
         (IsDash(expected.values[7]) && (IsDash(expected.values[5]) || IsDash(expected.values[6])))))
        expected.bad = true;
    // A check needs a password or a restriction.
    bool somethingAsked = expected.values[1] || expected.values[2] || expected.values[5] || expected.values[6];
    for (int f = 1; f <= 7; ++f) somethingAsked = somethingAsked || expected.flags[f];
    if (expected.flags[15] && !somethingAsked) expected.bad = true;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each argument in a block of its own, exactly its size, so that a read
    // past an argument's end is seen by the address checker.
    std::vector<std::vector<char>> storage;
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i < size && storage.size() < 64; ++i) {
        if (bytes[i] != '\0') continue;
        storage.emplace_back(bytes + start, bytes + i + 1);
        start = i + 1;
    }
    if (storage.empty()) return 0;
    std::vector<const char*> argv;
    for (const auto& argument : storage) argv.push_back(argument.data());
    const int argc = static_cast<int>(argv.size());

    CCommandLine line;
    const bool parsed = line.Parse(argc, argv.data());
    const Expected expected = Walk(argc, argv.data());

    FUZZ_CHECK(line.PathName == expected.pathName);
    FUZZ_CHECK(line.Mask == expected.values[0]);
    FUZZ_CHECK(line.UserPW == expected.values[1]);
    FUZZ_CHECK(line.OwnerPW == expected.values[2]);
    FUZZ_CHECK(line.TimeOut == expected.values[3]);
    FUZZ_CHECK(line.LogFile == expected.values[4]);
    FUZZ_CHECK(line.userPWFile == expected.values[5]);
    FUZZ_CHECK(line.ownerPWFile == expected.values[6]);
    FUZZ_CHECK(line.listFile == expected.values[7]);
    FUZZ_CHECK(line.resultFile == expected.values[8]);
    const bool flags[kFlags] = {line.subfolders, line.noPrint,      line.noEdit,       line.noCopy,
                                line.noNotes,    line.clearBit40,   line.clearBit80,   line.clearBit8000,
                                line.linearize,  line.createThumbs, line.deleteThumbs, line.listOnly,
                                line.version,    line.help,         line.versionNumber, line.check};
    for (int f = 0; f < kFlags; ++f) FUZZ_CHECK(flags[f] == expected.flags[f]);
    FUZZ_CHECK(line.jobs == expected.jobs);
    // Each password from one source only.
    const bool twoSources =
        (expected.values[1] && expected.values[5]) || (expected.values[2] && expected.values[6]);
    const bool bad = expected.bad || twoSources;
    FUZZ_CHECK(line.Problem().empty() == !bad);
    FUZZ_CHECK(parsed ==
               (line.version || line.help || line.versionNumber || (line.PathName != nullptr && !bad)));

    // The program name is the tail of argv[0] after its last separator.
    const char* last = std::strrchr(argv[0], PATH_SEPARATOR);
    FUZZ_CHECK(line.programName == (last ? last + 1 : argv[0]));
    return 0;
}
