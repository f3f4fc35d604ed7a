// The order in which a run with several jobs in flight starts the files of
// its list. The run cannot end before its largest file is done, so a large
// file found late in the list would leave the other servers idle at the end:
// the largest files, one for each job in flight, start first, largest first,
// and the rest follow in list order. Small files (below kLargeFileBytes) are
// never moved, so a list of small files starts, and is logged, as it stands;
// the log keeps list order in any case.
#pragma once

#include <vector>

constexpr unsigned long long kLargeFileBytes = 1024 * 1024;

// The entries' indexes in the order they start; sizes in list order. One job
// at a time keeps list order.
std::vector<int> StartOrder(const std::vector<unsigned long long>& sizes, int jobs);
