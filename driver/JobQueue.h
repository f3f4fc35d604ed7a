// The order of a run with several jobs in flight: the entries of the file
// list start in the order given (list order unless said otherwise; see
// StartOrder.h), an entry whose file is in flight under another name (a
// link) waits until that job has finished, nothing starts after a job that
// ends the run, and the log lines of finished jobs come out in list order,
// as a run of one job at a time writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "JobBlockFile.h"

// What names one entry's file: its identity, or nothing when the file could
// not be looked at (it is then taken for one of its own). Two entries with
// equal identities name the same file.
using EntryIdentity = std::optional<FileIdentity>;

// The identity of the file that path names, links followed, and its size
// (0 when it could not be looked at).
EntryIdentity IdentityOf(const char* path, unsigned long long& size);

class JobQueue {
public:
    // One identity for each entry of the list, in list order; startOrder:
    // the entries' indexes in the order they start, empty for list order.
    explicit JobQueue(std::vector<EntryIdentity> entries, std::vector<int> startOrder = {});

    // The entry that may start now, which is then in flight; -1 when none
    // may: the list is used up, the run is ending, or the next entry's file
    // is in flight.
    int Start();
    // The entry's job has ended, with the lines it logs. endsRun: it failed
    // in a way that ends the run; no entry starts after it.
    void Finish(int entry, std::vector<std::string> lines, bool endsRun);
    // The run is to end: no entry starts from now on; those in flight finish.
    void EndRun() { ending_ = true; }
    // The entries not started yet start in list order: for a run that has
    // one server, whose lines are written as they come.
    void UseListOrder();
    // The lines due in the log now: those of the finished entries before the
    // first that has not finished, each entry's lines once. Once the run is
    // ending, an entry that never started holds back none of those after it.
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
    std::vector<int> order_;   // the entries in the order they start
    std::vector<int> running_;  // the entries in flight
    size_t next_ = 0;           // the place in order_ of the first entry not started
    size_t logged_ = 0;         // the first entry whose lines are not taken
    int inFlight_ = 0;
    bool ending_ = false;
};
