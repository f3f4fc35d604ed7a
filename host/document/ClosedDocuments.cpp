#include "ClosedDocuments.h"

#include <qpdf/QPDF.hh>

#include "loop/EventLoop.h"

namespace host {
namespace closeddocuments {

namespace {

struct Held {
    std::unique_ptr<QPDF> parsed;
    std::string bytes;
    bool timerSet = false;
};

// One thread's closed document; freed at the thread's end when its loop
// never turned.
Held& ThisThreads() {
    static thread_local Held held;
    return held;
}

}  // namespace

void FreeNow() {
    Held& held = ThisThreads();
    held.parsed.reset();
    std::string().swap(held.bytes);
}

void FreeLater(std::unique_ptr<QPDF> parsed, std::string bytes) {
    FreeNow();
    Held& held = ThisThreads();
    held.parsed = std::move(parsed);
    held.bytes = std::move(bytes);
    if (held.timerSet) return;
    try {
        platform::EventLoop::ForThisThread().AddTimer(0, [] {
            ThisThreads().timerSet = false;
            FreeNow();
        });
        held.timerSet = true;
    } catch (const std::exception&) {
        FreeNow();
    }
}

}  // namespace closeddocuments
}  // namespace host
