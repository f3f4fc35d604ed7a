/*
 * Remembers, for the whole process, which service names failed to register, one entry for each
 * name regardless of case. NoteRegistration adds, updates or removes an entry after each attempt,
 * and RefusedServices returns a copy taken under the same mutex.
 */
#include "RefusedServices.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::dde {

namespace {

struct Refusals {
    std::mutex mutex;
    std::vector<RefusedService> names;
};

// Never destroyed: a plug-in may register while static objects are torn down.
Refusals& State() {
    static Refusals* state = new Refusals;
    return *state;
}

// Service names compare case-insensitively, as DDE atoms do.
bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal would otherwise read past the
    // end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<RefusedService> RefusedServices() {
    Refusals& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.names;
}

void NoteRegistration(const std::string& name, bool registered, UINT error) {
    Refusals& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto known = std::find_if(state.names.begin(), state.names.end(),
                              [&name](const RefusedService& refused) { return SameName(refused.name, name); });
    if (registered) {
        if (known != state.names.end()) state.names.erase(known);
    } else if (known != state.names.end()) {
        // Keeps the place and first spelling: "Mail" refused and then "mail" leaves one entry,
        // "Mail", with the newer error.
        known->error = error;
    } else {
        state.names.push_back(RefusedService{name, error});
    }
}

}  // namespace platform::dde
