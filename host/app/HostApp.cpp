#include "HostApp.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "CodePage.h"
#include "dde/RefusedServices.h"
#include "dde/ServerConversations.h"
#include "loop/RuntimeDir.h"
#include "HostAutomation.h"
#include "HostLog.h"
#include "HostStartup.h"
#include "MainLoop.h"
#include "Menus.h"
#include "PluginLoader.h"
#include "SecurityValueCache.h"
#include "Tables.h"
#include "WorkerLink.h"
#include "WorkerPool.h"
#include "WorkerProcess.h"

namespace host {

namespace {

std::string HexBytes(const std::string& bytes) {
    std::string text;
    char hex[4];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%s%02x", text.empty() ? "" : " ", byte);
        text += hex;
    }
    return text;
}

void PrintMenus() {
    for (const auto& menu : Menubar::Instance().Menus()) {
        std::printf("menu \"%s\"\n", menu->Name().c_str());
        for (const MenuItem* item : menu->Items())
            std::printf("  item \"%s\" title \"%s\" bytes %zu: %s\n", item->Name().c_str(),
                        Cp932ToUtf8(item->Title()).c_str(), item->Title().size(), HexBytes(item->Title()).c_str());
    }
    std::fflush(stdout);
}

// The DDE services that the plug-ins asked for and did not get, with the
// reason, as one text; empty when there is none.
std::string UnregisteredDdeServices() {
    std::string text;
    for (const platform::dde::RefusedService& refused : platform::dde::RefusedServices()) {
        char error[80];
        std::snprintf(error, sizeof error, "(DDEML error 0x%04X%s)", refused.error,
                      refused.error == DMLERR_DLL_USAGE ? ": the name is held by another server" : "");
        text += std::string(text.empty() ? "" : "; ") + "the DDE service \"" + refused.name + "\" is not registered " +
                error;
    }
    return text;
}

// Why no socket can be published in the per-user runtime folder, or the
// empty text when it can.
std::string RuntimeFolderProblem() {
    std::string problem;
    const std::string folder = platform::RuntimeDir::Check(&problem);
    if (!problem.empty()) return "the folder " + folder + " is not safe: " + problem;
    if (!platform::RuntimeDir::SocketsFit(folder))
        return "the runtime folder's path is too long for a socket address: " + folder;
    return std::string();
}

// How long the host waits in all for its workers to start, and to end.
constexpr int kWorkersStartMs = 10000;
constexpr int kWorkersStopMs = 10000;

// A worker's command line: the host's plug-ins and settings, and its link.
std::vector<std::string> WorkerArguments(const HostOptions& options, const std::string& pluginsFolder) {
    std::vector<std::string> args{OwnExecutable(), "--worker-of", std::to_string(kWorkerLinkFd), "--plugins",
                                  pluginsFolder};
    if (options.noAboutMenu) args.push_back("--no-about-menu");
    for (const std::string& table : options.withheldTables) {
        args.push_back("--withhold-table");
        args.push_back(table);
    }
    return args;
}

}  // namespace

std::string HostApp::ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

std::string HostApp::DefaultPluginsFolder() { return ExecutableFolder() + "/../lib/pdfhost/plug_ins"; }

int HostApp::Run(const HostOptions& options) {
    MainLoop loop;
    // A worker writes to its host's log, and quits with its host only.
    const bool worker = options.workerOf >= 0;
    loop.SetIdleSeconds(worker ? -1 : options.idleSeconds);
    std::unique_ptr<WorkerLink> link;
    if (worker) {
        if (!WorkerLink::IsLink(options.workerOf)) {
            HostLog::Write("--worker-of " + std::to_string(options.workerOf) + ": no link to a host");
            return 2;
        }
        link = std::make_unique<WorkerLink>(options.workerOf, loop);
    }

    OpenStateLog(options);
    std::string folder = options.pluginsFolder.empty() ? DefaultPluginsFolder() : options.pluginsFolder;
    if (worker)
        HostLog::Write("pdfhost worker started for host " + std::to_string(::getppid()) + ", plug-ins folder " + folder);
    else
        HostLog::Write(std::string("pdfhost started") + (options.embedding ? " by activation" : "") +
                       ", plug-ins folder " + folder);

    SetUpMenusAndTables(options);

    PluginLoader plugins;
    // With no socket of its own, a host serves no one: it says why and goes.
    std::string unreachable = RuntimeFolderProblem();
    if (!unreachable.empty()) return Quit(plugins, "quitting at once: " + unreachable, 1);

    StartPlugins(plugins, folder);
    if (options.listMenus) PrintMenus();

    // A plug-in whose DDE service could not be registered can be reached by
    // no one: such a host would only take activations away from the one that
    // serves. It quits before its automation class goes live.
    std::string unserved = UnregisteredDdeServices();
    if (!unserved.empty()) return Quit(plugins, "quitting at once: " + unserved, 1);

    if (worker) {
        link->SayReady();
        loop.SetAfterEachTurn([&link] { link->Update(); });
        HostLog::Write("quitting: " + loop.Run([] { return 0; }));
        return Quit(plugins, "", 0);
    }

    // The pool serves beside this host and counts as busy while any worker
    // serves a client. A pool of a size given is up before a client that
    // activated the host learns that it is ready; the default pool starts
    // its workers as clients ask for servers, so a run of one job at a time
    // runs on the host alone.
    WorkerPool pool(WorkerArguments(options, folder), options.recycleMb * 1024 * 1024);
    const int size = options.workers > 0 ? options.workers : WorkerPool::DefaultSize(HostOptions::kMaxWorkers);
    if (options.workers > 0) pool.Start(size - 1, kWorkersStartMs);
    const auto askServers = [&pool, size](int count) { pool.Grow(std::min(count, size) - 1, kWorkersStartMs); };

    // Registered last: a client that activated the host finds it fully started.
    HRESULT hr = RegisterAutomation(loop, askServers);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "automation class not registered (0x%08X)", static_cast<unsigned>(hr));
        HostLog::Write(text);
        // Started for a client that it cannot serve (another host of the
        // class runs): the client learns it from the host's end.
        if (options.embedding) {
            pool.Stop(kWorkersStopMs);
            return Quit(plugins, "quitting at once: started by activation, but another host serves", 1);
        }
        // Started by hand beside a host that holds the class, it still serves
        // DDE; one whose own endpoint could not be published serves nothing.
        if (hr == E_ACCESSDENIED) {
            pool.Stop(kWorkersStopMs);
            return Quit(plugins, "quitting at once: the automation endpoint cannot be published", 1);
        }
    }

    // When its last DDE client goes, the host gives the pages that the
    // client's documents left free back to the system.
    bool served = false;
    loop.SetAfterEachTurn([&served] {
        const bool serving = platform::dde::ServerConversationCount() > 0;
        if (served && !serving) ::malloc_trim(0);
        served = serving;
    });
    std::string reason = loop.Run([&pool] { return AutomationClientCount() + pool.BusyCount(); });
    HostLog::Write("quitting: " + reason);
    RevokeAutomation();
    pool.Stop(kWorkersStopMs);
    return Quit(plugins, "", 0);
}

int HostApp::Quit(PluginLoader& plugins, const std::string& reason, int status) {
    if (!reason.empty()) HostLog::Write(reason);
    StopPlugins(plugins);
    SecurityValueCache::Shared().Wipe();
    HostLog::Write("pdfhost quit");
    HostLog::Close();
    return status;
}

}  // namespace host
