// Initialize, Run, Terminate and ReportSystemError of the driver application.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "BatchRun.h"
#include "CDriverApp.h"
#include "JobBlock.h"
#include "JobFileGuard.h"
#include "JobProtocol.h"
#include "ListedPathRules.h"
#include "LogEscape.h"
#include "PermissionWord.h"
#include "RunSettings.h"
#include "StaleJobFiles.h"
#include "TimeOut.h"
#include "TimeText.h"
#include "Win32Api.h"
#ifndef _WIN32
#include <unistd.h>

#include <string>

#include "loop/RuntimeDir.h"
#include "ole/Automation.h"
#endif

CDriverApp theApp;

namespace {

const int32_t kDefaultTimeOut = 60000;

// The Acrobat object, held for the whole process and never released.
IUnknown* acrobat = nullptr;

// Answers every transaction with 0; the ends of the executes and lost
// servers go to the run, if one is on.
HDDEDATA CALLBACK DdeCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR data1,
                              ULONG_PTR data2) {
    BatchRun::Notify(type, conversation, data, data1, data2);
    return nullptr;
}

// Activates Acrobat and runs it. OLE must be initialised.
bool ActivateAcrobat() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"AcroExch.App", &clsid))) return false;
    IUnknown* object = nullptr;
    if (FAILED(
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<LPVOID*>(&object))))
        return false;
    // A new object only replaces the one of a host that has died.
    if (acrobat != nullptr) acrobat->Release();
    acrobat = object;
    return !FAILED(OleRun(object));
}

// Asks the host for count servers in all, for a run of count jobs at once: a
// host whose pool starts workers as runs need them starts the missing ones
// before it answers. Another host has no such call and answers no.
void AskForServers(int count) {
#ifndef _WIN32
    IAutomationCall* call = nullptr;
    if (acrobat == nullptr ||
        FAILED(acrobat->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&call))))
        return;
    call->Call("Servers", std::to_string(count).c_str());
    call->Release();
#else
    (void)count;
#endif
}

// Says once, on a terminal only, that the host offers fewer servers than the
// jobs asked for; the log stays as it is.
void SayFewerServers(int jobs, int servers) {
#ifndef _WIN32
    if (servers < 1 || servers >= jobs || !::isatty(STDERR_FILENO)) return;
    std::fprintf(stderr, "nvdriver: -j %d: the host offers %d server%s; %d job%s at a time\n", jobs, servers,
                 servers == 1 ? "" : "s", servers, servers == 1 ? "" : "s");
#else
    (void)jobs;
    (void)servers;
#endif
}

bool StartAcrobat() {
    if (FAILED(OleInitialize(nullptr))) return false;
    return ActivateAcrobat();
}

#ifndef _WIN32
// The per-user folder of the DDE and automation sockets is refused when
// someone else could have put it there, or when no socket address reaches
// into it; the run then cannot reach the host, and this says why.
void ReportUnsafeRuntimeFolder(CDriverApp& app) {
    std::string problem;
    const std::string folder = platform::RuntimeDir::Check(&problem);
    if (!problem.empty())
        app.Log("Error: the folder %s is not safe: %s", folder.c_str(), problem.c_str());
    else if (!platform::RuntimeDir::SocketsFit(folder))
        app.Log("Error: the runtime folder's path is too long for a socket address: %s", folder.c_str());
}
#endif

}  // namespace

CDriverApp::CDriverApp()
    : listOnly_(false),
      timeOut_(0),
      logTarget_(nullptr),
      subfolders_(false),
      permissions_(0),
      linearize_(false),
      createThumbnails_(false),
      deleteThumbnails_(false),
      ddeInstance_(0),
      jobs_(1),
      keptLines_(nullptr),
      haveList_(false),
      checkOnly_(false),
      logLost_(false) {
    SetCheckOnly(false);
}

CDriverApp::~CDriverApp() = default;

bool CDriverApp::Initialize(bool listOnly, const char* timeOut, const char* logFile) {
    listOnly_ = listOnly;
    timeOut_ = timeOut ? ParseTimeOut(timeOut) : kDefaultTimeOut;

    if (!logFile) {
        logTarget_ = &std::cerr;
    } else if (logFile[0] == '\0') {
        logTarget_ = nullptr;
    } else {
        errno = 0;
        std::ofstream* file = new std::ofstream(logFile, std::ios::out | std::ios::app);
        if (!file->good()) {
            // A log asked for and not kept would hide every error of the
            // run: end it before anything is started or touched.
            const int cause = errno;
            delete file;
            logTarget_ = nullptr;
            std::cerr << "Error: cannot open log file: " << EscapeControlCharacters(logFile) << ": "
                      << (cause != 0 ? std::strerror(cause) : "cannot be opened for appending") << std::endl;
            return false;
        }
        logTarget_ = file;
    }

    // Job files that killed or abandoned runs left, passwords and all.
    RemoveStaleJobFiles();

#ifndef _WIN32
    ReportUnsafeRuntimeFolder(*this);
#endif
    if (!StartAcrobat()) Log("Error: cannot launch Acrobat");

    ddeInstance_ = 0;
    if (DdeInitializeA(&ddeInstance_, DdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        ddeInstance_ = 0;
        Log("Error: can't initialize DDE");
        return false;
    }
    return true;
}

void CDriverApp::LogTime(const char* format) {
    char stamp[64];
    Log(format, TimeText(std::time(nullptr), stamp));
}

void CDriverApp::ActivateHost() {
    if (!ActivateAcrobat())
        Log("Error: cannot launch Acrobat");
    else if (jobs_ > 1 && !listOnly_)
        AskForServers(jobs_);
}

int CDriverApp::Run(const RunSettings& settings) {
    const char* pathName = settings.pathName;
    const char* userPW = settings.userPassword;
    const char* ownerPW = settings.ownerPassword;
    try {
        LogTime("Start at: %s");

        // The job block has room for kJobPasswordLength characters of each
        // password; refuse the run rather than send a password cut short.
        if ((userPW && std::strlen(userPW) > kJobPasswordLength) ||
            (ownerPW && std::strlen(ownerPW) > kJobPasswordLength)) {
            Log("Error: password too long");
            return 1;
        }
        mask_.Assign(settings.mask ? settings.mask : "*", -1);
        subfolders_ = settings.subfolders;
        if (userPW) userPassword_.Assign(userPW, -1);
        if (ownerPW) ownerPassword_.Assign(ownerPW, -1);

        // A run on a folder that is not there has nothing to do.
        if (!FolderExists(pathName ? pathName : "")) return 1;

        permissions_ = MakePermissionWord(settings.restrictions);
        linearize_ = settings.linearize;
        createThumbnails_ = settings.createThumbnails;
        deleteThumbnails_ = settings.deleteThumbnails;

        if (StopRequested()) return Stopped();
        // A listing sends nothing: one conversation is all it needs.
        // Several jobs at once need several servers: the host is asked for them.
        const bool several = jobs_ > 1 && !listOnly_;
        if (several) AskForServers(jobs_);
        BatchRun run(*this, ddeInstance_, listOnly_ ? 1 : jobs_);
        if (!run.Connect()) return 1;
        if (several) SayFewerServers(jobs_, run.ServersFound());
        if (!CollectFiles(pathName ? pathName : "")) return 1;
        const int failed = run.Run(fileList_, jobPathList_);
        run.Disconnect();
        if (StopRequested()) return Stopped();
        if (failed != 0) return 1;
        LogTime("Finish at: %s");
        return 0;
    } catch (...) {
        return 1;
    }
}

bool CDriverApp::StopRequested() const { return logLost_ || InterruptSignal() != 0; }

int CDriverApp::Stopped() {
    const int signalNumber = InterruptSignal();
    if (signalNumber == SIGINT) Log("Error: run interrupted by SIGINT");
    if (signalNumber == SIGTERM) Log("Error: run interrupted by SIGTERM");
    return 1;
}

void CDriverApp::CloseLog() {
    if (logTarget_ && logTarget_ != &std::cerr) {
        std::ofstream* file = static_cast<std::ofstream*>(logTarget_);
        file->close();
        delete file;
    }
    logTarget_ = nullptr;
}

bool CDriverApp::Terminate() {
    if (ddeInstance_ != 0) {
        DdeUninitialize(ddeInstance_);
        ddeInstance_ = 0;
    }
    OleUninitialize();
    CloseLog();
    return true;
}

void CDriverApp::ReportSystemError() {
    DWORD code = GetLastError();
    LPSTR text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || !text) {
        Log("system error: error %lu", static_cast<unsigned long>(code));
    } else {
        char line[1024];
        std::snprintf(line, sizeof line, "system error: %s", text);
        WriteLine(line, true);
    }
    if (text) LocalFree(text);
}
