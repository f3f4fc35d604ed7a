// The driver's command-line parser on arbitrary arguments. Input: the
// arguments, each ended by a NUL (the first is the program's path). The
// result is compared with the option rules walked one argument at a time.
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
    bool flags[16] = {};         // -s, -np ... -ts, -v, -ck
    bool bad = false;            // -uf or -of without a file, or -j without a count
    int jobs = 1;                // the last good count of -j
};

// A count of -j: digits only, 1 to 64.
bool GoodJobCount(const char* text, int* jobs) {
    const size_t length = std::strlen(text);
    if (length == 0 || std::strspn(text, "0123456789") != length) return false;
    const unsigned long long value = std::strtoull(text, nullptr, 10);  // the largest on overflow
    if (value < 1 || value > 64) return false;
    *jobs = static_cast<int>(value);
    return true;
}

const char* const kValueOptions[] = {"m", "u", "o", "to", "l", "uf", "of", "fl", "r"};
// -uf, -of, -fl and -r: "-" is a file too, and a missing file makes the line bad.
bool IsFileOption(int v) { return v >= 5; }
const char* const kFlagOptions[] = {"s", "np", "ne", "nc", "nn", "na", "nx", "nw", "lz", "ct", "dt", "ts", "v", "ck"};

bool IsDash(const char* value) { return value != nullptr && std::strcmp(value, "-") == 0; }

Expected Walk(int argc, const char* const* argv) {
    Expected expected;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-j") == 0) {
            // Its value is the next argument, whatever it looks like.
            if (i + 1 >= argc || !GoodJobCount(argv[i + 1], &expected.jobs)) expected.bad = true;
            ++i;
            continue;
        }
        if (argument[0] != '-') {
            if (expected.pathName == nullptr) expected.pathName = argument;
            continue;
        }
        for (int v = 0; v < 9; ++v) {
            if (std::strcmp(argument + 1, kValueOptions[v]) != 0) continue;
            const bool hasValue = i + 1 < argc && (argv[i + 1][0] != '-' ||
                                                   (IsFileOption(v) && std::strcmp(argv[i + 1], "-") == 0));
            if (hasValue)
                expected.values[v] = argv[++i];
            else if (IsFileOption(v))
                expected.bad = true;
        }
        for (int f = 0; f < 14; ++f)
            if (std::strcmp(argument + 1, kFlagOptions[f]) == 0) expected.flags[f] = true;
    }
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
    FUZZ_CHECK(line.UserPWFile == expected.values[5]);
    FUZZ_CHECK(line.OwnerPWFile == expected.values[6]);
    FUZZ_CHECK(line.ListFile == expected.values[7]);
    FUZZ_CHECK(line.ResultFile == expected.values[8]);
    const bool flags[14] = {line.subfolders, line.noPrint,      line.noEdit,       line.noCopy,   line.noNotes,
                            line.noA,        line.noX,          line.noW,          line.linearize, line.createThumbs,
                            line.deleteThumbs, line.listOnly,   line.version,      line.check};
    for (int f = 0; f < 14; ++f) FUZZ_CHECK(flags[f] == expected.flags[f]);
    FUZZ_CHECK(line.jobs == expected.jobs);
    // Each password from one source only.
    const bool twoSources =
        (expected.values[1] && expected.values[5]) || (expected.values[2] && expected.values[6]);
    // A list goes with neither a mask nor subfolders, and shares no standard input.
    const bool listBad = expected.values[7] &&
                         (expected.values[0] || expected.flags[0] ||
                          (IsDash(expected.values[7]) && (IsDash(expected.values[5]) || IsDash(expected.values[6]))));
    // A check needs a password or a restriction.
    bool somethingAsked = expected.values[1] || expected.values[2] || expected.values[5] || expected.values[6];
    for (int f = 1; f <= 7; ++f) somethingAsked = somethingAsked || expected.flags[f];
    const bool checkBad = expected.flags[13] && !somethingAsked;
    FUZZ_CHECK(parsed == (line.version ||
                          (line.PathName != nullptr && !expected.bad && !twoSources && !listBad && !checkBad)));

    // The program name is the tail of argv[0] after its last separator.
    const char* last = std::strrchr(argv[0], PATH_SEPARATOR);
    FUZZ_CHECK(line.programName == (last ? last + 1 : argv[0]));
    return 0;
}
