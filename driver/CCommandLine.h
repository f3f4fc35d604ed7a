// The parsed command line of nvdriver. Every text points into the argument
// array, which lives for the whole process. Passwords named by -uf and -of
// are read by PasswordFiles, not here. The options are those of OptionTable.
#pragma once

#include <string>

class CCommandLine {
public:
    CCommandLine();
    virtual ~CCommandLine() = default;

    // Fills the fields from the arguments. True when --help, --version or -v
    // was given, or when a folder was found and nothing is wrong with the
    // rest; otherwise false, with Problem() saying what is wrong (empty when
    // only the folder is missing). Reports nothing itself.
    bool Parse(int argc, const char* const* argv);

    // The first thing wrong with the command line, in one line without the
    // program name; empty when nothing is.
    const std::string& Problem() const { return problem_; }

    const char* programName;
    const char* PathName;
    const char* Mask;
    bool subfolders;
    const char* UserPW;
    const char* OwnerPW;
    const char* userPWFile;   // -uf: the file that holds the user password, "-" for standard input
    const char* ownerPWFile;  // -of: the same for the owner password
    bool noPrint;
    bool noEdit;
    bool noCopy;
    bool noNotes;
    bool clearBit40;
    bool clearBit80;
    bool clearBit8000;
    bool linearize;
    bool createThumbs;
    bool deleteThumbs;
    bool listOnly;
    const char* TimeOut;
    // -j: how many files may be in flight at once, 1 to kMostJobs; 1 when not given.
    int jobs;
    // -fl: the file that lists the files to secure, "-" for standard input; null: the walk.
    const char* listFile;
    // -r: the file that each file's result is appended to, "-" for standard output.
    const char* resultFile;
    // -ck: the files are only checked against the security asked for; none is changed.
    bool check;
    const char* LogFile;
    bool version;        // -v: the banner
    bool help;           // --help, -h
    bool versionNumber;  // --version

private:
    // Keeps the first problem met.
    void Refuse(const std::string& what);

    std::string problem_;
};

// The usage line, with the program name of the command line, on standard error.
void PrintUsage(const CCommandLine& commandLine);
// A bad command line: the problem in one line, then the usage line, on standard error.
void PrintProblem(const CCommandLine& commandLine);
// The version banner on standard error.
void PrintVersion();
// The usage line and the table of options on standard output.
void PrintHelp(const CCommandLine& commandLine);
