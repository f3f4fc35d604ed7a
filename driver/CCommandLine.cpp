#include "CCommandLine.h"

#include <cstdio>
#include <cstring>

#include "Win32Api.h"

CCommandLine::CCommandLine()
    : programName(nullptr),
      PathName(nullptr),
      Mask(nullptr),
      subfolders(false),
      UserPW(nullptr),
      OwnerPW(nullptr),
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
      LogFile(nullptr),
      version(false) {}

namespace {

struct Option {
    const char* name;
    const char* CCommandLine::*value;  // set for options that take a value
    bool CCommandLine::*flag;          // set for flag options
};

// In the order in which they are compared; the first equal name decides.
const Option kOptions[] = {
    {"m", &CCommandLine::Mask, nullptr},          {"s", nullptr, &CCommandLine::subfolders},
    {"u", &CCommandLine::UserPW, nullptr},        {"o", &CCommandLine::OwnerPW, nullptr},
    {"np", nullptr, &CCommandLine::noPrint},      {"ne", nullptr, &CCommandLine::noEdit},
    {"nc", nullptr, &CCommandLine::noCopy},       {"nn", nullptr, &CCommandLine::noNotes},
    {"na", nullptr, &CCommandLine::noA},          {"nx", nullptr, &CCommandLine::noX},
    {"nw", nullptr, &CCommandLine::noW},          {"lz", nullptr, &CCommandLine::linearize},
    {"ct", nullptr, &CCommandLine::createThumbs}, {"dt", nullptr, &CCommandLine::deleteThumbs},
    {"ts", nullptr, &CCommandLine::listOnly},     {"to", &CCommandLine::TimeOut, nullptr},
    {"l", &CCommandLine::LogFile, nullptr},       {"v", nullptr, &CCommandLine::version},
};

bool IsOption(const char* argument) { return argument[0] == '-'; }

}  // namespace

bool CCommandLine::Parse(int argc, const char* const* argv) {
    const char* argv0 = argc > 0 && argv[0] ? argv[0] : "";
    const char* last = std::strrchr(argv0, PATH_SEPARATOR);
    programName = last ? last + 1 : argv0;

    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) continue;
        if (!IsOption(argument)) {
            if (!PathName) PathName = argument;
            continue;
        }
        for (const Option& option : kOptions) {
            if (std::strcmp(argument + 1, option.name) != 0) continue;
            if (option.flag) {
                this->*option.flag = true;
            } else if (i + 1 < argc && argv[i + 1] && !IsOption(argv[i + 1])) {
                this->*option.value = argv[++i];
            }
            break;
        }
    }
    return version || PathName != nullptr;
}

void PrintUsage(const CCommandLine& commandLine) {
    // Written in one piece, whatever the length of the program name.
    std::fprintf(
        stderr,
        "Usage: %s [-v] PathName [-m Mask] [-s] [-u UserPW] [-o OwnerPW] [-no] [-ns] [-np] [-ne] [-nc] "
        "[-nn] [-na] [-nx] [-nw] [-lz] [-ct] [-dt] [-ts] [-to TimeOut] [-l LogFile]\n",
        commandLine.programName ? commandLine.programName : "");
    std::fflush(stderr);
}

void PrintVersion() {
    std::fputs("nvdriver\n\tCopyright (C) Norvastel. All rights reserved.\n", stderr);
    std::fflush(stderr);
}
