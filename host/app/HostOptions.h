// The command line of pdfhost.
#pragma once

#include <string>
#include <vector>

namespace host {

struct HostOptions {
    bool embedding = false;          // -Embedding: started by activation
    std::string pluginsFolder;       // --plugins DIR; default next to the executable
    int idleSeconds = -1;            // --idle-seconds N; -1: 60 with -Embedding, else never
    bool noAboutMenu = false;        // --no-about-menu
    std::vector<std::string> withheldTables;  // --withhold-table NAME, repeatable
    bool listMenus = false;          // --list-menus: print the menus once started
    std::string execMenu;            // --exec-menu NAME: run an item (its name or title) in a running host
    bool regServer = false;          // --regserver
    bool unregServer = false;        // --unregserver
    bool help = false;               // --help, -h: the usage on standard output
    bool version = false;            // --version: the version on standard output
    int workers = 0;                 // --workers N, 1..kMaxWorkers, started at once; 0: one per core,
                                     // at most kMaxWorkers, started as runs ask for servers
    long recycleMb = 0;              // --recycle-mb N: a worker above N MB after a job is replaced; 0: the default bound
    int workerOf = -1;               // --worker-of FD (internal): a worker host, FD its link to its host

    static constexpr int kMaxWorkers = 16;

    // Returns false with *error set for a command line it does not understand.
    bool Parse(int argc, char** argv, std::string* error);

    static const char* Usage();
};

}  // namespace host
