// A client process for the activation tests: starts the class of a ProgID as
// the driver does, calls Ping, holds the object for a while and exits without
// releasing it. Prints the step that failed and its HRESULT. With a release
// file, it holds the object until that file exists (at most two minutes).
//
//   ole_test_client <progid> [hold-ms [release-file]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Win32Api.h"
#include "ole/Automation.h"

namespace {

int Fail(const char* step, HRESULT hr) {
    std::printf("%s %08X\n", step, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string progId = argv[1];
    std::wstring wide(progId.begin(), progId.end());
    int holdMs = argc > 2 ? std::atoi(argv[2]) : 0;

    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) return Fail("OleInitialize", hr);
    CLSID clsid{};
    hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) return Fail("CLSIDFromProgID", hr);
    IUnknown* unknown = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) return Fail("CoCreateInstance", hr);
    hr = OleRun(unknown);
    if (FAILED(hr)) return Fail("OleRun", hr);
    IAutomationCall* object = nullptr;
    hr = unknown->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return Fail("QueryInterface", hr);
    hr = object->Call("Ping", "");
    if (FAILED(hr)) return Fail("Call", hr);
    std::printf("ok\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (argc > 3) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < limit && !std::ifstream(argv[3]).good())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Like the driver, the object is never released: the process's end releases it.
    return 0;
}
