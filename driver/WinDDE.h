// The driver's side of one DDE conversation. It does not own the DDEML
// instance: the driver initialises the library as a client and keeps the
// instance valid from Connect until this object is destroyed.
#pragma once

#include "Win32Api.h"

// The name of a DDEML error code, a constant text: "No Error" for 0, the
// empty text for a code DDEML does not have.
const char* DdeErrorText(UINT code);

class WinDDE {
public:
    WinDDE();
    virtual ~WinDDE();

    WinDDE(const WinDDE&) = delete;
    WinDDE& operator=(const WinDDE&) = delete;

    // Opens a conversation with the server of the service on the topic.
    bool Connect(DWORD instance, const char* service, const char* topic);
    // Sends the command, with its terminating NUL, as one synchronous execute
    // and waits up to timeout milliseconds. True when the server acknowledged it.
    bool Execute(const char* command, DWORD timeout, DWORD* result);
    // Ends the conversation if there is one. Always true.
    bool Disconnect();
    // The conversation's handle, null when there is none.
    HCONV Conversation() const { return conversation; }
    // The name of the instance's last DDEML error (read and reset), a constant text.
    const char* LastErrorText();

private:
    DWORD instance;
    HCONV conversation;
    // The error of the last failed Execute, read from the library at once and
    // kept for LastErrorText (until it reads it).
    UINT pendingError_;
};
