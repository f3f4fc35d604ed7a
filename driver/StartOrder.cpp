#include "StartOrder.h"

#include <algorithm>
#include <numeric>

std::vector<int> StartOrder(const std::vector<unsigned long long>& sizes, int jobs) {
    std::vector<int> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    if (jobs <= 1) return order;

    std::vector<int> large;
    for (int entry : order)
        if (sizes[entry] >= kLargeFileBytes) large.push_back(entry);
    // Equal sizes keep their list order.
    std::stable_sort(large.begin(), large.end(), [&](int a, int b) { return sizes[a] > sizes[b]; });
    if (large.size() > static_cast<size_t>(jobs)) large.resize(jobs);

    std::vector<bool> lifted(sizes.size(), false);
    for (int entry : large) lifted[entry] = true;
    std::vector<int> result = large;
    for (int entry : order)
        if (!lifted[entry]) result.push_back(entry);
    return result;
}
