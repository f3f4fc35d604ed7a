#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>

namespace host {

const char* HostOptions::Usage() {
    return "usage: pdfhost [-Embedding] [--plugins DIR] [--idle-seconds N] [--no-about-menu]\n"
           "               [--withhold-table NAME]... [--list-menus]\n"
           "       pdfhost --exec-menu NAME\n"
           "       pdfhost --regserver | --unregserver\n";
}

bool HostOptions::Parse(int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "-Embedding" || arg == "/Embedding") {
            embedding = true;
        } else if (arg == "--plugins") {
            if (!value(&pluginsFolder)) return false;
        } else if (arg == "--idle-seconds") {
            if (!value(&text)) return false;
            char* end = nullptr;
            errno = 0;
            long seconds = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno != 0 || seconds < 0 || seconds > 86400 * 365) {
                *error = "--idle-seconds wants a number of seconds, not \"" + text + "\"";
                return false;
            }
            idleSeconds = static_cast<int>(seconds);
        } else if (arg == "--no-about-menu") {
            noAboutMenu = true;
        } else if (arg == "--withhold-table") {
            if (!value(&text)) return false;
            withheldTables.push_back(text);
        } else if (arg == "--list-menus") {
            listMenus = true;
        } else if (arg == "--exec-menu") {
            if (!value(&execMenu)) return false;
            if (execMenu.empty()) {
                *error = "--exec-menu needs a menu item name";
                return false;
            }
        } else if (arg == "--regserver" || arg == "/RegServer") {
            regServer = true;
        } else if (arg == "--unregserver" || arg == "/UnregServer") {
            unregServer = true;
        } else {
            *error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    if (idleSeconds < 0 && embedding) idleSeconds = 60;
    return true;
}

}  // namespace host
