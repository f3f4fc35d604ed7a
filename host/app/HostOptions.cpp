/*
 * Turns the argument list into a HostOptions in one pass from left to right, stopping at the first
 * argument it cannot use. Options with a value take the next argument through a local helper, and
 * numbers also go through ParseNumber, which checks their range. Rules that involve two options
 * wait until the pass is over, so the order of the arguments does not matter to them. On failure
 * *error holds the text to show, and fields set by earlier arguments keep their new values.
 */
#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>

namespace host {

namespace {

// A whole number from lowest to highest, all of text; false otherwise.
bool ParseNumber(const std::string& text, long lowest, long highest, long* number) {
    // strtol sets errno only on failure, so it is cleared first. For "12x", end stops at the x and
    // the text is refused; a number too large for long is caught by errno. Empty text needs its
    // own test, because strtol gives 0 for it with end at the terminator. *number is untouched on
    // failure.
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < lowest || value > highest) return false;
    *number = value;
    return true;
}

}  // namespace

const char* HostOptions::Usage() {
    // --worker-of is left out, as only a host passes it to its workers.
    return "usage: pdfhost [-Embedding] [--plugins DIR] [--idle-seconds N] [--workers N]\n"
           "               [--recycle-mb N]"
           " [--no-about-menu] [--withhold-table NAME]... [--list-menus]\n"
           "       pdfhost --exec-menu NAME|TITLE\n"
           "       pdfhost --regserver | --unregserver\n"
           "       pdfhost -h | --help | --version\n";
}

bool HostOptions::Parse(int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i onto the value, so that the loop's own ++i goes on to the next option. Whatever
        // follows is taken, even when it looks like an option: "--plugins --version" names a
        // folder "--version".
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
            long seconds = 0;
            // Negative numbers are refused because -1 marks the option as not given.
            if (!ParseNumber(text, 0, 86400 * 365, &seconds)) {
                *error = "--idle-seconds wants a number of seconds, not \"" + text + "\"";
                return false;
            }
            idleSeconds = static_cast<int>(seconds);
        } else if (arg == "--workers") {
            if (!value(&text)) return false;
            long count = 0;
            if (!ParseNumber(text, 1, kMaxWorkers, &count)) {
                *error = "--workers wants a number of hosts from 1 to " + std::to_string(kMaxWorkers) + ", not \"" +
                         text + "\"";
                return false;
            }
            workers = static_cast<int>(count);
        } else if (arg == "--recycle-mb") {
            if (!value(&text)) return false;
            // 0 is refused, since in this field it stands for the default bound.
            if (!ParseNumber(text, 1, 1L << 20, &recycleMb)) {
                *error = "--recycle-mb wants a number of megabytes, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--worker-of") {
            if (!value(&text)) return false;
            long fd = 0;
            // Descriptors 0 to 2 are the standard streams, so a link starts at 3.
            if (!ParseNumber(text, 3, 1023, &fd)) {
                *error = "--worker-of wants a descriptor number, not \"" + text + "\"";
                return false;
            }
            workerOf = static_cast<int>(fd);
        } else if (arg == "--no-about-menu") {
            noAboutMenu = true;
        } else if (arg == "--withhold-table") {
            if (!value(&text)) return false;
            withheldTables.push_back(text);
        } else if (arg == "--list-menus") {
            listMenus = true;
        } else if (arg == "--exec-menu") {
            if (!value(&execMenu)) return false;
            // An empty execMenu means that the option was not given, so an empty name cannot be
            // told from none.
            if (execMenu.empty()) {
                *error = "--exec-menu needs a menu item name";
                return false;
            }
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--regserver" || arg == "/RegServer") {
            regServer = true;
        } else if (arg == "--unregserver" || arg == "/UnregServer") {
            unregServer = true;
        } else {
            *error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    if (workerOf >= 0 && embedding) {
        *error = "--worker-of is for a host's own workers, which are not started by activation";
        return false;
    }
    // Applied after the loop, so that -Embedding may stand before or after --idle-seconds. An
    // explicit 0 is kept.
    if (idleSeconds < 0 && embedding) idleSeconds = 60;
    return true;
}

}  // namespace host
