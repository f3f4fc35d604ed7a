// Loads the plug-ins of a folder (every *.api file) and runs their entry in the
// host's order: main, setup, handshake for each, then init for each; at quit,
// unload for each and the files closed. A plug-in that fails a step is skipped
// with a log line naming its file and the reason; the others go on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SdkTypes.h"

namespace host {

class PluginLoader {
public:
    PluginLoader() = default;
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Runs main, setup and handshake of every *.api of folder, in name order.
    void LoadFolder(const std::string& folder);
    // Runs init of every plug-in whose handshake went through.
    void InitAll();
    // Runs unload of every initialised plug-in, then closes every file.
    void UnloadAll();

    int InitializedCount() const;

private:
    struct Plugin {
        std::string path;
        std::string file;
        void* handle = nullptr;
        PIInitProc init = nullptr;
        PIUnloadProc unload = nullptr;
        std::string extensionName;
        bool initialized = false;
    };
    // Returns the reason of a failure, or the empty text when the plug-in is in.
    std::string Handshake(Plugin& plugin);
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace host
