// The options of nvdriver, declared once. The parser, the usage line and the
// table of --help are made from this table; tests hold the README's table,
// the man page and the shell completion equal to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CCommandLine;

// What an option's value must be. A value is the next argument; one that
// begins with '-' is an option, not a value, so the value is missing (for a
// file, "-" alone is standard input).
enum class ValueKind {
    kNone,      // a flag: no value
    kFolder,    // the one argument that is not an option: the folder to process
    kText,      // any text
    kPassword,  // any text; a password cannot begin with '-'
    kMask,      // a file-name pattern, without a path separator
    kFile,      // a file name, or "-" for standard input
    kTimeOut,   // milliseconds, 1 to kLongestTimeOut
    kJobs,      // 1 to kMostJobs
    kHelp,      // --help: the usage line and this table on standard output
    kVersion,   // --version: the program's version on standard output
};

struct Option {
    const char* name;       // as given on the command line ("-m", "--help"); the folder's is its value name
    const char* alias;      // another name of the same option, or null
    const char* valueName;  // as the usage line shows the value ("Mask"); null for a flag
    ValueKind kind;
    const char* CCommandLine::*text;  // where a value that is text goes
    bool CCommandLine::*flag;         // the flag set; null for -no and -ns, which change nothing
    bool inUsage;                     // shown in the usage line
    const char* help;                 // its line in the table of --help and of the README
};

const int32_t kLongestTimeOut = 2147483647;

// The options in the order of the usage line, the folder among them.
extern const Option kOptionTable[];
extern const size_t kOptionCount;

// The option named by the whole argument, or null.
const Option* FindOption(const char* argument);

// The usage line with the program name, ended by a newline.
std::string UsageLine(const char* programName);
// The option as the first column of --help shows it: "-m Mask", "-h, --help".
std::string OptionSynopsis(const Option& option);
// The usage line and one line for each option of the table.
std::string HelpText(const char* programName);
