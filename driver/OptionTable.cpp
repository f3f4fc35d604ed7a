#include "OptionTable.h"

#include <cstring>

#include "CCommandLine.h"

namespace {

using C = CCommandLine;
// A row of this kind leaves its text member null, as there is no value to store.
const ValueKind kFlag = ValueKind::kNone;

}  // namespace

// clang-format off
const Option kOptionTable[] = {
    {"-v",  nullptr, nullptr,    kFlag,               nullptr,        &C::version,      true,
     "print the version banner on standard error and stop (status 1)"},
    {"PathName", nullptr, "PathName", ValueKind::kFolder, &C::PathName, nullptr,      true,
     "the folder to process; a missing folder, or a file, ends the run with status 1"},
    {"-m",  nullptr, "Mask",     ValueKind::kMask,     &C::Mask,        nullptr,        true,
     "file-name pattern, Windows rules (*, ?, case-insensitive), names inside the folder only; default *; quote it"},
    {"-s",  nullptr, nullptr,    kFlag,               nullptr,        &C::subfolders,   true,
     "walk subfolders too (folders whose name begins with a dot are skipped)"},
    {"-u",  nullptr, "UserPW",   ValueKind::kPassword, &C::UserPW,      nullptr,        true,
     "user password (at most 255 characters; cannot begin with -)"},
    {"-o",  nullptr, "OwnerPW",  ValueKind::kPassword, &C::OwnerPW,     nullptr,        true,
     "owner password (at most 255 characters; cannot begin with -)"},
    {"-uf", nullptr, "File",     ValueKind::kFile,     &C::userPWFile,  nullptr,        true,
     "the user password is the first line of File (-: standard input)"},
    {"-of", nullptr, "File",     ValueKind::kFile,     &C::ownerPWFile, nullptr,        true,
     "the owner password is the first line of File (-: standard input)"},
    {"-no", nullptr, nullptr,    kFlag,               nullptr,        nullptr,          true,
     "accepted, without effect"},
    {"-ns", nullptr, nullptr,    kFlag,               nullptr,        nullptr,          true,
     "accepted, without effect"},
    {"-np", nullptr, nullptr,    kFlag,               nullptr,        &C::noPrint,      true,
     "forbid printing (clears 0x4)"},
    {"-ne", nullptr, nullptr,    kFlag,               nullptr,        &C::noEdit,       true,
     "forbid changing the document (clears 0x8)"},
    {"-nc", nullptr, nullptr,    kFlag,               nullptr,        &C::noCopy,       true,
     "forbid copying text and graphics (clears 0x10)"},
    {"-nn", nullptr, nullptr,    kFlag,               nullptr,        &C::noNotes,      true,
     "forbid adding or changing notes and form fields (clears 0x20)"},
    {"-na", nullptr, nullptr,    kFlag,               nullptr,        &C::clearBit40,   true,
     "clear the reserved bit 0x40"},
    {"-nx", nullptr, nullptr,    kFlag,               nullptr,        &C::clearBit80,   true,
     "clear the reserved bit 0x80"},
    {"-nw", nullptr, nullptr,    kFlag,               nullptr,        &C::clearBit8000, true,
     "clear the reserved bit 0x8000"},
    {"-lz", nullptr, nullptr,    kFlag,               nullptr,        &C::linearize,    true,
     "save linearized"},
    {"-ct", nullptr, nullptr,    kFlag,               nullptr,        &C::createThumbs, true,
     "create page thumbnails (wins over -dt)"},
    {"-dt", nullptr, nullptr,    kFlag,               nullptr,        &C::deleteThumbs, true,
     "delete page thumbnails"},
    {"-ts", nullptr, nullptr,    kFlag,               nullptr,        &C::listOnly,     true,
     "list the files only; nothing is sent"},
    {"-to", nullptr, "TimeOut",  ValueKind::kTimeOut,  &C::TimeOut,     nullptr,        true,
     "time-out of each job in milliseconds, 1 to 2147483647; default 60000"},
    {"-j",  nullptr, "Jobs",     ValueKind::kJobs,     nullptr,        nullptr,          true,
     "up to Jobs files in flight at once, one to each host that serves the run (1 to 64; default 1); the log keeps the list's order"},
    {"-l",  nullptr, "LogFile",  ValueKind::kText,     &C::LogFile,     nullptr,        true,
     "append the log to this file instead of standard error (-l \"\": no log); a file that cannot be opened ends the run with status 1"},
    {"-fl", nullptr, "ListFile", ValueKind::kFile,     &C::listFile,    nullptr,        true,
     "secure the files that ListFile names (one a line, or NUL-separated; -: standard input) instead of walking the folder; each must lie inside PathName"},
    {"-r",  nullptr, "ResultFile", ValueKind::kFile,   &C::resultFile,  nullptr,        true,
     "append one JSON object per file and one for the run to ResultFile (-: standard output)"},
    {"-ck", nullptr, nullptr,    kFlag,               nullptr,        &C::check,        true,
     "check every file against the security asked for, changing none; status 1 when any is not as asked"},
    {"--help", "-h", nullptr,    ValueKind::kHelp,     nullptr,        &C::help,         false,
     "print the usage line and this table on standard output and stop (status 0)"},
    {"--version", nullptr, nullptr, ValueKind::kVersion, nullptr,      &C::versionNumber, false,
     "print the program's version on standard output and stop (status 0)"},
};
// clang-format on

const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

// Compares whole arguments, so "-n" does not find "-np", and a value joined to its option, as in
// "-mabc", finds nothing. The result points into the static table: it stays valid for the whole
// run and is not to be freed.
const Option* FindOption(const char* argument) {
    for (const Option& option : kOptionTable) {
        // The folder's row is named "PathName" only for display. Without this skip, a folder that
        // is really called PathName would be taken for an option.
        if (option.kind == ValueKind::kFolder) continue;
        if (std::strcmp(argument, option.name) == 0) return &option;
        // Most rows have no alias, and strcmp must not be given a null pointer.
        if (option.alias && std::strcmp(argument, option.alias) == 0) return &option;
    }
    return nullptr;
}

// Options stand in brackets because they may be left out, and the folder stands bare. The first
// three rows give "Usage: nvdriver [-v] PathName [-m Mask]" when the program name is nvdriver.
std::string UsageLine(const char* programName) {
    std::string line = "Usage: ";
    // Appending a null pointer to a std::string is undefined, so a null program name is shown as
    // nothing.
    line += programName ? programName : "";
    for (const Option& option : kOptionTable) {
        // Leaves out --help and --version, the two rows with inUsage false. HelpText does not test
        // the field, so both still get their line in its table.
        if (!option.inUsage) continue;
        line += ' ';
        if (option.kind == ValueKind::kFolder) {
            line += option.valueName;
            continue;
        }
        line += '[';
        line += option.name;
        if (option.valueName) {
            line += ' ';
            line += option.valueName;
        }
        line += ']';
    }
    return line + '\n';
}

std::string OptionSynopsis(const Option& option) {
    // The folder's name and value name are the same text; going on would print "PathName
    // PathName".
    if (option.kind == ValueKind::kFolder) return option.valueName;
    std::string synopsis;
    if (option.alias) synopsis = std::string(option.alias) + ", ";
    synopsis += option.name;
    // The std::string around the space is needed: two plain character pointers cannot be joined
    // with +.
    if (option.valueName) synopsis += std::string(" ") + option.valueName;
    return synopsis;
}

std::string HelpText(const char* programName) {
    // Width of the first column, not counting the two spaces of indent. "-m Mask" has 7 characters
    // and gets 9 spaces, so its help text starts after 18 characters, as does that of every
    // synopsis shorter than 16.
    const size_t kColumn = 16;
    std::string text = UsageLine(programName);
    for (const Option& option : kOptionTable) {
        std::string synopsis = OptionSynopsis(option);
        text += "  " + synopsis;
        // The comparison must come before the subtraction: both sizes are unsigned, and a synopsis
        // longer than the column would wrap round to a huge count. One of exactly 16 characters
        // would get no space at all, so from that length on two spaces divide it from its help
        // text, which then starts further right.
        text += synopsis.size() < kColumn ? std::string(kColumn - synopsis.size(), ' ') : std::string("  ");
        text += option.help;
        text += '\n';
    }
    return text;
}
