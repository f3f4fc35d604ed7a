#include "StartOrder.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace {

// The entries of one stretch of the list, one of each folder in turn, each
// folder's in list order; folders in the order they first come.
void Spread(const std::vector<int>& stretch, const std::vector<std::string_view>& folders, std::vector<int>& order) {
    std::vector<std::vector<int>> byFolder;
    std::map<std::string_view, size_t> place;
    for (int entry : stretch) {
        const auto found = place.emplace(folders[entry], byFolder.size());
        if (found.second) byFolder.emplace_back();
        byFolder[found.first->second].push_back(entry);
    }
    for (size_t turn = 0;; ++turn) {
        bool any = false;
        for (const std::vector<int>& entries : byFolder)
            if (turn < entries.size()) {
                order.push_back(entries[turn]);
                any = true;
            }
        if (!any) break;
    }
}

}  // namespace

std::vector<int> StartOrder(const std::vector<unsigned long long>& sizes, const std::vector<std::string_view>& folders,
                            int jobs) {
    std::vector<int> listOrder(sizes.size());
    std::iota(listOrder.begin(), listOrder.end(), 0);
    if (jobs <= 1 || folders.size() != sizes.size()) return listOrder;

    std::vector<int> large;
    for (int entry : listOrder)
        if (sizes[entry] >= kLargeFileBytes) large.push_back(entry);
    // Equal sizes keep their list order.
    std::stable_sort(large.begin(), large.end(), [&](int a, int b) { return sizes[a] > sizes[b]; });
    if (large.size() > static_cast<size_t>(jobs)) large.resize(jobs);
    std::vector<bool> lifted(sizes.size(), false);
    for (int entry : large) lifted[entry] = true;

    std::vector<int> order = large;
    order.reserve(sizes.size());
    std::vector<int> stretch;
    for (size_t start = 0; start < listOrder.size(); start += kSpreadEntries) {
        stretch.clear();
        for (size_t i = start; i < std::min(start + kSpreadEntries, listOrder.size()); ++i)
            if (!lifted[i]) stretch.push_back(static_cast<int>(i));
        Spread(stretch, folders, order);
    }
    return order;
}

std::string_view FolderOf(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}
