// The order of a run with several jobs in flight: the entries of the file
// list start in list order, an entry whose file is in flight under another
// name (a link) waits until that job has finished, nothing starts after a
// job that ends the run, and the log lines of finished jobs come out in list
// order, as a run of one job at a time writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "JobBlockFile.h"

// What names one entry's file: its identity, or nothing when the file could
// not be looked at (it is then taken for one of its own). Two entries with
// equal identities name the same file.
using EntryIdentity = std::optional<FileIdentity>;

// The identity of the file that path names, links followed.
EntryIdentity IdentityOf(const char* path);

class JobQueue {
public:
    // One identity for each entry of the list, in list order.
    explicit JobQueue(std::vector<EntryIdentity> entries);

    // The entry that may start now, which is then in flight; -1 when none
    // may: the list is used up, the run is ending, or the next entry's file
    // is in flight.
    int Start();
    // The entry's job has ended, with the lines it logs. endsRun: it failed
    // in a way that ends the run; no entry starts after it.
    void Finish(int entry, std::vector<std::string> lines, bool endsRun);
    // The run is to end: no entry starts from now on; those in flight finish.
    void EndRun() { ending_ = true; }
    // The lines due in the log now: those of the finished entries before the
    // first that has not finished, each entry's lines once.
    std::vector<std::string> TakeLogLines();

    int InFlight() const { return inFlight_; }
    // True once a job ended the run.
    bool Ending() const { return ending_; }
    // Nothing in flight and nothing more to start.
    bool Done() const;

private:
    bool SameFileInFlight(int entry) const;

    struct Entry {
        EntryIdentity identity;
        bool started = false;
        bool finished = false;
        std::vector<std::string> lines;
    };
    std::vector<Entry> entries_;
    int next_ = 0;    // the first entry not started
    int logged_ = 0;  // the first entry whose lines are not taken
    int inFlight_ = 0;
    bool ending_ = false;
};
