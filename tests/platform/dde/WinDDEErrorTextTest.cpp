// The error names of WinDDE, over a stand-in for the library that reports any
// code the test sets.
#include <gtest/gtest.h>

#include "WinDDE.h"

namespace {

// Holds the code for one query: the test sets it, and DdeGetLastError hands it out and clears it.
UINT g_lastError = DMLERR_NO_ERROR;

}  // namespace

// The few library calls WinDDE makes; only the last error matters here.
HSZ DdeCreateStringHandleA(DWORD, LPCSTR, int) { return nullptr; }
BOOL DdeFreeStringHandle(DWORD, HSZ) { return TRUE; }
HCONV DdeConnect(DWORD, HSZ, HSZ, PCONVCONTEXT) { return nullptr; }
BOOL DdeDisconnect(HCONV) { return TRUE; }
HDDEDATA DdeClientTransaction(LPBYTE, DWORD, HCONV, HSZ, UINT, UINT, DWORD, LPDWORD) { return nullptr; }
// Reading resets the error, as in the real library. That is why the second LastErrorText call in
// the test expects "No Error" whatever the code was.
UINT DdeGetLastError(DWORD) {
    UINT error = g_lastError;
    g_lastError = DMLERR_NO_ERROR;
    return error;
}

namespace {

TEST(WinDDELastErrorText, EveryCodeOfTheTableAndOutsideIt) {
    // The known codes are 0 and the unbroken run from 0x4000 to 0x4011. The last four rows lie
    // outside: 0x4012 and 0x3FFF directly beside the run, 1 and 0xFFFFFFFF far from it. They
    // expect an empty string, which EXPECT_STREQ tells apart from a null pointer.
    struct Case {
        UINT code;
        const char* text;
    } cases[] = {
        {0, "No Error"},
        {0x4000, "Advack Time Out"},
        {0x4001, "Busy"},
        {0x4002, "Data Ack Time Out"},
        {0x4003, "DLL Not Initialized"},
        {0x4004, "DLL Usage"},
        {0x4005, "Exec Ack Time Out"},
        {0x4006, "Invalid Parameter"},
        {0x4007, "Low Memory"},
        {0x4008, "Memory Error"},
        {0x4009, "Not Processed"},
        {0x400A, "No Conv Established"},
        {0x400B, "Poke Act Time Out"},
        {0x400C, "Post Msg Failed"},
        {0x400D, "Reentrancy"},
        {0x400E, "Server Died"},
        {0x400F, "Sys Error"},
        {0x4010, "Unadvack Time Out"},
        {0x4011, "Unfound Queue ID"},
        {0x4012, ""},
        {0x3FFF, ""},
        {1, ""},
        {0xFFFFFFFF, ""},
    };
    WinDDE dde;
    for (const Case& c : cases) {
        g_lastError = c.code;
        EXPECT_STREQ(dde.LastErrorText(), c.text) << std::hex << c.code;
        EXPECT_STREQ(dde.LastErrorText(), "No Error") << "second call after " << std::hex << c.code;
    }
}

}  // namespace
