// The driver's command-line parser on arbitrary arguments. Input: the
// arguments, each ended by a NUL (the first is the program's path). The
// result is compared with the option rules walked one argument at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CCommandLine.h"
#include "FuzzCheck.h"
#include "Win32Api.h"

namespace {

struct Expected {
    const char* pathName = nullptr;
    const char* values[5] = {};  // -m, -u, -o, -to, -l
    bool flags[16] = {};         // -s, -np ... -ts, -v
};

const char* const kValueOptions[] = {"m", "u", "o", "to", "l"};
const char* const kFlagOptions[] = {"s", "np", "ne", "nc", "nn", "na", "nx", "nw", "lz", "ct", "dt", "ts", "v"};

Expected Walk(int argc, const char* const* argv) {
    Expected expected;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (expected.pathName == nullptr) expected.pathName = argument;
            continue;
        }
        for (int v = 0; v < 5; ++v) {
            if (std::strcmp(argument + 1, kValueOptions[v]) == 0 && i + 1 < argc && argv[i + 1][0] != '-')
                expected.values[v] = argv[++i];
        }
        for (int f = 0; f < 13; ++f)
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
    const bool flags[13] = {line.subfolders, line.noPrint,      line.noEdit,       line.noCopy,   line.noNotes,
                            line.noA,        line.noX,          line.noW,          line.linearize, line.createThumbs,
                            line.deleteThumbs, line.listOnly,   line.version};
    for (int f = 0; f < 13; ++f) FUZZ_CHECK(flags[f] == expected.flags[f]);
    FUZZ_CHECK(parsed == (line.version || line.PathName != nullptr));

    // The program name is the tail of argv[0] after its last separator.
    const char* last = std::strrchr(argv[0], PATH_SEPARATOR);
    FUZZ_CHECK(line.programName == (last ? last + 1 : argv[0]));
    return 0;
}
