// The order in which a run with several jobs in flight starts the files of
// its list; the log keeps list order whatever it is.
// - The run cannot end before its largest file is done, so a large file found
//   late in the list would leave the other servers idle at the end: the
//   largest files (kLargeFileBytes or more), one for each job in flight,
//   start first, largest first.
// - Saves in one folder wait for one another (each flushes the folder), so
//   the rest start spread over their folders: within each kSpreadEntries
//   entries of the list, one file of each folder in turn. The log holds the
//   lines of finished files until those before them in the list are done,
//   so the spread never reaches further than that.
// One job at a time keeps list order.
#pragma once

#include <string_view>
#include <vector>

constexpr unsigned long long kLargeFileBytes = 1024 * 1024;
constexpr size_t kSpreadEntries = 1024;

// The entries' indexes in the order they start; sizes and folders (the
// folder of each entry's path) in list order.
std::vector<int> StartOrder(const std::vector<unsigned long long>& sizes, const std::vector<std::string_view>& folders,
                            int jobs);

// The folder part of a path: up to its last separator; a view into path.
std::string_view FolderOf(std::string_view path);
