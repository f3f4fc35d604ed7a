// Bounds and names shared by the client and the server side of activation.
#pragma once

namespace platform {

// How long a started local server may take to say that it has finished starting.
constexpr int kServerStartTimeoutMs = 15000;
// How long a running server may take to answer a client's first message.
constexpr int kHandshakeTimeoutMs = 5000;
// How long a client waits for another client's activation of the same class.
constexpr int kActivationLockTimeoutMs = kServerStartTimeoutMs + 2 * kHandshakeTimeoutMs;
// How long a method call may take before the client gives up on it.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;
// How long an activation waits for a running server that is busy (or quitting)
// before it gives up: as long as a call may take.
constexpr int kBusyServerWaitMs = kCallTimeoutMs;
// When a terminal is told about that wait, and how often again.
constexpr int kBusyServerNoteMs = 3000;
constexpr int kBusyServerNoteRepeatMs = 30000;
// What it is told. The one server this system activates is the PDF host.
constexpr const char* kBusyServerNote = "waiting for the PDF host, busy with another job";

// The environment variable that gives a started server the descriptor on which
// it writes one byte once it is ready.
constexpr const char* kReadyFdVariable = "NV_OLE_READY_FD";

}  // namespace platform
