#include "CCommandLine.h"

#include <cstdio>
#include <cstring>

#include "JobCount.h"
#include "Win32Api.h"

CCommandLine::CCommandLine()
    : programName(nullptr),
      PathName(nullptr),
      Mask(nullptr),
      subfolders(false),
      UserPW(nullptr),
      OwnerPW(nullptr),
      UserPWFile(nullptr),
      OwnerPWFile(nullptr),
      noPrint(false),
      noEdit(false),
      noCopy(false),
      noNotes(false),
      noA(false),
      noX(false),
      noW(false),
      linearize(false),
      createThumbs(false),
      deleteThumbs(false),
      listOnly(false),
      TimeOut(nullptr),
      jobs(1),
      ListFile(nullptr),
      ResultFile(nullptr),
      check(false),
      LogFile(nullptr),
      version(false) {}

namespace {

struct Option {
    const char* name;
    const char* CCommandLine::*value;  // set for options that take a value
    bool CCommandLine::*flag;          // set for flag options
    // A file name: "-" is a value too (standard input), and a missing value
    // makes the command line bad rather than being passed over.
    bool file;
};

// In the order in which they are compared; the first equal name decides.
const Option kOptions[] = {
    {"m", &CCommandLine::Mask, nullptr, false},          {"s", nullptr, &CCommandLine::subfolders, false},
    {"u", &CCommandLine::UserPW, nullptr, false},        {"o", &CCommandLine::OwnerPW, nullptr, false},
    {"uf", &CCommandLine::UserPWFile, nullptr, true},    {"of", &CCommandLine::OwnerPWFile, nullptr, true},
    {"np", nullptr, &CCommandLine::noPrint, false},      {"ne", nullptr, &CCommandLine::noEdit, false},
    {"nc", nullptr, &CCommandLine::noCopy, false},       {"nn", nullptr, &CCommandLine::noNotes, false},
    {"na", nullptr, &CCommandLine::noA, false},          {"nx", nullptr, &CCommandLine::noX, false},
    {"nw", nullptr, &CCommandLine::noW, false},          {"lz", nullptr, &CCommandLine::linearize, false},
    {"ct", nullptr, &CCommandLine::createThumbs, false}, {"dt", nullptr, &CCommandLine::deleteThumbs, false},
    {"ts", nullptr, &CCommandLine::listOnly, false},     {"to", &CCommandLine::TimeOut, nullptr, false},
    {"l", &CCommandLine::LogFile, nullptr, false},       {"v", nullptr, &CCommandLine::version, false},
    {"fl", &CCommandLine::ListFile, nullptr, true},      {"r", &CCommandLine::ResultFile, nullptr, true},
    {"ck", nullptr, &CCommandLine::check, false},
};

bool IsOption(const char* argument) { return argument[0] == '-'; }

bool IsStandardInput(const char* argument) { return std::strcmp(argument, "-") == 0; }

bool IsStandardInputName(const char* value) { return value && IsStandardInput(value); }

// Whether the options a file list (-fl) may go with are all it has.
bool ListOptionsBad(const CCommandLine& line) {
    if (!line.ListFile) return false;
    // A list names its files: there is no mask to match and no tree to walk.
    if (line.Mask || line.subfolders) return true;
    return IsStandardInputName(line.ListFile) &&
           (IsStandardInputName(line.UserPWFile) || IsStandardInputName(line.OwnerPWFile));
}

// A check needs the security to check against.
bool CheckOptionsBad(const CCommandLine& line) {
    if (!line.check) return false;
    const bool asked = line.UserPW || line.OwnerPW || line.UserPWFile || line.OwnerPWFile || line.noPrint ||
                       line.noEdit || line.noCopy || line.noNotes || line.noA || line.noX || line.noW;
    return !asked;
}

}  // namespace

bool CCommandLine::Parse(int argc, const char* const* argv) {
    const char* argv0 = argc > 0 && argv[0] ? argv[0] : "";
    const char* last = std::strrchr(argv0, PATH_SEPARATOR);
    programName = last ? last + 1 : argv0;

    bool passwordOptionsBad = false;
    bool jobsBad = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) continue;
        if (std::strcmp(argument, "-j") == 0) {
            // The value is taken whatever it looks like, so that "-j -2" is
            // refused rather than the "-2" passed over.
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (!ParseJobCount(next, &jobs)) jobsBad = true;
            if (next) ++i;
            continue;
        }
        if (!IsOption(argument)) {
            if (!PathName) PathName = argument;
            continue;
        }
        for (const Option& option : kOptions) {
            if (std::strcmp(argument + 1, option.name) != 0) continue;
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (option.flag) {
                this->*option.flag = true;
            } else if (next && (!IsOption(next) || (option.file && IsStandardInput(next)))) {
                this->*option.value = next;
                ++i;
            } else if (option.file) {
                passwordOptionsBad = true;
            }
            break;
        }
    }
    // One source for each password.
    if ((UserPW && UserPWFile) || (OwnerPW && OwnerPWFile)) passwordOptionsBad = true;
    const bool runOptionsBad = ListOptionsBad(*this) || CheckOptionsBad(*this);
    return version || (PathName != nullptr && !passwordOptionsBad && !jobsBad && !runOptionsBad);
}

void PrintUsage(const CCommandLine& commandLine) {
    // Written in one piece, whatever the length of the program name.
    std::fprintf(
        stderr,
        "Usage: %s [-v] PathName [-m Mask] [-s] [-u UserPW] [-o OwnerPW] [-uf File] [-of File] [-no] [-ns] "
        "[-np] [-ne] [-nc] [-nn] [-na] [-nx] [-nw] [-lz] [-ct] [-dt] [-ts] [-to TimeOut] [-j Jobs] [-l "
        "LogFile] "
        "[-fl ListFile] [-r ResultFile] [-ck]\n",
        commandLine.programName ? commandLine.programName : "");
    std::fflush(stderr);
}

void PrintVersion() {
    std::fputs("nvdriver\n\tCopyright (C) Norvastel. All rights reserved.\n", stderr);
    std::fflush(stderr);
}
