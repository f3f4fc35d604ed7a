/*
 * Answers requests for host function tables by name and version. The constructor fills the list
 * once, and Withhold adds names that Get then refuses although IsKnown still reports them. Get
 * logs the outcome of a request whether or not it finds a table.
 */
#include "Tables.h"

#include <cstdio>

#include "HostLog.h"

namespace host {

TableRegistry& TableRegistry::Instance() {
    static TableRegistry registry;
    return registry;
}

TableRegistry::TableRegistry() {
    tables_ = {
        {"Core", &CoreTable()},
        {"AcroSupport", &AcroSupportTable()},
        {"Cos", &EmptyTable()},
        {"PDModel", &PDModelTable()},
        {"PDFEditWrite", &EmptyTable()},
        {"PDFEditRead", &EmptyTable()},
        {"PDSysFont", &EmptyTable()},
        {"PagePDEContent", &EmptyTable()},
        {"AcroView", &AcroViewTable()},
        {"Win", &EmptyTable()},
    };
}

void TableRegistry::Withhold(const std::string& name) { withheld_.insert(name); }

bool TableRegistry::IsKnown(const std::string& name) const {
    for (const auto& entry : tables_)
        if (entry.name == name) return true;
    return false;
}

HFT TableRegistry::Get(const std::string& name, ASUns32 version) const {
    const HFTRec* found = nullptr;
    const char* answer = "not offered";
    for (const auto& entry : tables_) {
        if (entry.name != name) continue;
        // Tested before the version, so a withheld table is logged as withheld whatever version
        // was asked for.
        if (withheld_.count(name) != 0) {
            answer = "withheld";
        } else if (version > entry.table->version) {
            // Only a version above the table's own is refused; an older request gets the same
            // table.
            answer = "version not offered";
        } else {
            found = entry.table;
            answer = "offered";
        }
    }
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "0x%08X", static_cast<unsigned>(version));
    // An empty plug-in name is logged as the host itself.
    std::string asker = CurrentPlugin::Name().empty() ? std::string("host") : CurrentPlugin::Name();
    HostLog::Write("table \"" + name + "\" " + versionText + " asked by " + asker + ": " + answer);
    return found;
}

}  // namespace host
