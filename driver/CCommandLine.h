// The parsed command line of nvdriver. Every text points into the argument
// array, which lives for the whole process; nothing here is owned. Passwords
// named by -uf and -of are read by PasswordFiles, not here.
#pragma once

class CCommandLine {
public:
    CCommandLine();
    virtual ~CCommandLine() = default;

    // Fills the fields from the arguments. True when -v was given, or when a
    // folder was found and the password options make sense: -uf and -of need
    // a file (or "-"), and neither goes with -u or -o for the same password;
    // -j needs a number from 1 to kMostJobs; -fl and -r need a file (or
    // "-"), and -fl goes with neither -m nor -s, which choose what a walk
    // takes; standard input serves one of -fl, -uf and -of; -ck needs
    // something to check against: a password or a restriction.
    // Reports nothing itself.
    bool Parse(int argc, const char* const* argv);

    const char* programName;
    const char* PathName;
    const char* Mask;
    bool subfolders;
    const char* UserPW;
    const char* OwnerPW;
    const char* UserPWFile;   // -uf: the file that holds the user password, "-" for standard input
    const char* OwnerPWFile;  // -of: the same for the owner password
    bool noPrint;
    bool noEdit;
    bool noCopy;
    bool noNotes;
    bool noA;
    bool noX;
    bool noW;
    bool linearize;
    bool createThumbs;
    bool deleteThumbs;
    bool listOnly;
    const char* TimeOut;
    // -j: how many files may be in flight at once, 1 to kMostJobs; 1 when not given.
    int jobs;
    // -fl: the file that lists the files to secure, "-" for standard input; null: the walk.
    const char* ListFile;
    // -r: the file that each file's result is appended to, "-" for standard output.
    const char* ResultFile;
    // -ck: the files are only checked against the security asked for; none is changed.
    bool check;
    const char* LogFile;
    bool version;
};

// The usage line, with the program name of the command line, on standard error.
void PrintUsage(const CCommandLine& commandLine);
// The version banner on standard error.
void PrintVersion();
