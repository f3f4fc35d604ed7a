#include "CCommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "JobCount.h"
#include "OptionTable.h"
#include "Win32Api.h"

CCommandLine::CCommandLine()
    : programName(nullptr),
      PathName(nullptr),
      Mask(nullptr),
      subfolders(false),
      UserPW(nullptr),
      OwnerPW(nullptr),
      userPWFile(nullptr),
      ownerPWFile(nullptr),
      noPrint(false),
      noEdit(false),
      noCopy(false),
      noNotes(false),
      clearBit40(false),
      clearBit80(false),
      clearBit8000(false),
      linearize(false),
      createThumbs(false),
      deleteThumbs(false),
      listOnly(false),
      TimeOut(nullptr),
      jobs(1),
      listFile(nullptr),
      resultFile(nullptr),
      check(false),
      LogFile(nullptr),
      version(false),
      help(false),
      versionNumber(false) {}

namespace {

bool IsOption(const char* argument) { return argument[0] == '-'; }

// A word with a leading dash is not taken as a value, so a forgotten value does not swallow the
// next option. The exception is a lone "-" for a file option, which names a standard stream. An
// empty argument counts as a value.
bool TakesValue(const Option& option, const char* next) {
    if (!IsOption(next)) return true;
    return option.kind == ValueKind::kFile && std::strcmp(next, "-") == 0;
}

// The slash is tested by itself too, so it is refused even where PATH_SEPARATOR is another
// character.
bool HoldsSeparator(const char* text) {
    return std::strchr(text, '/') != nullptr || std::strchr(text, PATH_SEPARATOR) != nullptr;
}

// Digits only, from 1 to kLongestTimeOut.
bool IsTimeOut(const char* text) {
    if (*text == '\0') return false;
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Testing after each digit keeps value from overflowing, however long the text is.
        if (value > kLongestTimeOut) return false;
    }
    // Leading zeros pass, so "007" is 7, but "0" and "000" end here as false.
    return value >= 1;
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

bool SameButCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the shorter text; only if both have ended are they equal, so "-s" does not
    // match "-SX".
    return *a == *b;
}

// The option that differs from the argument in case only, or null.
const Option* CaseMatch(const char* argument) {
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptionTable[i];
        if (option.kind == ValueKind::kFolder) continue;
        if (SameButCase(argument, option.name)) return &option;
    }
    return nullptr;
}

bool IsStandardInputName(const char* value) { return value && std::strcmp(value, "-") == 0; }

// A password or a restriction: what a check (-ck) compares a file with.
bool AsksForSecurity(const CCommandLine& line) {
    return line.UserPW || line.OwnerPW || line.userPWFile || line.ownerPWFile || line.noPrint || line.noEdit ||
           line.noCopy || line.noNotes || line.clearBit40 || line.clearBit80 || line.clearBit8000;
}

}  // namespace

void CCommandLine::Refuse(const std::string& what) {
    if (problem_.empty()) problem_ = what;
}

bool CCommandLine::Parse(int argc, const char* const* argv) {
    const char* argv0 = argc > 0 && argv[0] ? argv[0] : "";
    const char* last = std::strrchr(argv0, PATH_SEPARATOR);
    programName = last ? last + 1 : argv0;

    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) continue;
        if (!IsOption(argument)) {
            if (!PathName) {
                PathName = argument;
            } else {
                Refuse("surplus argument " + Quoted(argument) + " after the folder " + Quoted(PathName) +
                       "; quote a mask that the shell would expand, as in -m \"*.pdf\"");
            }
            continue;
        }
        const Option* option = FindOption(argument);
        if (!option) {
            const Option* sameButCase = CaseMatch(argument);
            Refuse("unknown option " + Quoted(argument) +
                   (sameButCase ? std::string(" (options are case-sensitive: ") + sameButCase->name + ")"
                                : std::string()));
            continue;
        }
        if (!option->valueName) {
            if (option->flag) this->*option->flag = true;
            continue;
        }
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        const std::string needs = std::string(option->name) + " needs a value (" + option->valueName + ")";
        if (!next) {
            Refuse(needs);
            continue;
        }
        if (!TakesValue(*option, next)) {
            // Not taken: the next argument is read as the option it looks like.
            Refuse(needs + ", not " + Quoted(next) +
                   (option->kind == ValueKind::kPassword ? ": a password cannot begin with '-'"
                                                         : ": a value cannot begin with '-'"));
            continue;
        }
        ++i;
        switch (option->kind) {
            case ValueKind::kMask:
                if (HoldsSeparator(next))
                    Refuse(std::string(option->name) + " takes a file-name pattern, not a path: " +
                           Quoted(next) + "; give the folder as PathName, and -s for its subfolders");
                break;
            case ValueKind::kTimeOut:
                if (!IsTimeOut(next))
                    Refuse(std::string(option->name) + " needs a time-out in milliseconds from 1 to " +
                           std::to_string(kLongestTimeOut) + ", not " + Quoted(next));
                break;
            case ValueKind::kJobs:
                if (!ParseJobCount(next, &jobs))
                    Refuse(std::string(option->name) + " needs a number of jobs from 1 to " +
                           std::to_string(kMostJobs) + ", not " + Quoted(next));
                break;
            default:
                break;
        }
        if (option->text) this->*option->text = next;
    }
    // One source for each password.
    if (UserPW && userPWFile) Refuse("-u and -uf both give the user password");
    if (OwnerPW && ownerPWFile) Refuse("-o and -of both give the owner password");
    if (listFile && (Mask || subfolders))
        Refuse("-fl names the files: it goes with neither -m nor -s, which choose what a walk of the folder takes");
    if (IsStandardInputName(listFile) && (IsStandardInputName(userPWFile) || IsStandardInputName(ownerPWFile)))
        Refuse("standard input serves one of -fl, -uf and -of");
    if (check && !AsksForSecurity(*this))
        Refuse("-ck needs something to check against: a password or a restriction");
    if (help || versionNumber || version) return true;
    return PathName != nullptr && problem_.empty();
}

void PrintUsage(const CCommandLine& commandLine) {
    // Written in one piece, whatever the length of the program name.
    std::fputs(UsageLine(commandLine.programName).c_str(), stderr);
    std::fflush(stderr);
}

void PrintProblem(const CCommandLine& commandLine) {
    // The name is still null if Parse has not run, and a std::string must not be built from null.
    const std::string line = std::string(commandLine.programName ? commandLine.programName : "") + ": " +
                             commandLine.Problem() + "\n";
    std::fputs((line + UsageLine(commandLine.programName)).c_str(), stderr);
    std::fflush(stderr);
}

void PrintVersion() {
    std::fputs("nvdriver\n\tCopyright (C) Norvastel. All rights reserved.\n", stderr);
    std::fflush(stderr);
}

void PrintHelp(const CCommandLine& commandLine) {
    std::fputs(HelpText(commandLine.programName).c_str(), stdout);
    std::fflush(stdout);
}
