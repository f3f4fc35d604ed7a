// The few calls of <dlfcn.h> that the plug-in loader makes, for the Windows
// build of the host: a plug-in is a DLL, loaded with LoadLibraryA and entered
// through GetProcAddress, so the loader's source is the same on both systems.
#pragma once

#include <windows.h>

#include <string>

#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0

inline std::string& DlLastError() {
    static std::string text;
    return text;
}

inline void DlKeepLastError() {
    char* message = nullptr;
    DWORD code = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&message), 0, nullptr);
    std::string text =
        length > 0 && message != nullptr ? std::string(message, length) : "error " + std::to_string(code);
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    DlLastError() = text;
}

inline void* dlopen(const char* path, int) {
    // LoadLibrary wants the system's separator.
    std::string native = path;
    for (char& c : native)
        if (c == '/') c = '\\';
    HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) DlKeepLastError();
    return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* module, const char* name) {
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    if (proc == nullptr) DlKeepLastError();
    return reinterpret_cast<void*>(proc);
}

inline int dlclose(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; }

// The text of the last failure, once; null when there is none.
inline const char* dlerror() {
    static std::string last;
    if (DlLastError().empty()) return nullptr;
    last = DlLastError();
    DlLastError().clear();
    return last.c_str();
}
