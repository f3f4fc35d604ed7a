// The host function tables that the host offers, and the registry through which
// plug-ins ask for them (ASExtensionMgrGetHFT).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "SdkTypes.h"

namespace host {

const HFTRec& CoreTable();
const HFTRec& AcroSupportTable();
const HFTRec& AcroViewTable();
const HFTRec& PDModelTable();
// Cos, PDFEditWrite, PDFEditRead, PDSysFont, PagePDEContent and Win: offered, no operation built.
const HFTRec& EmptyTable();

class TableRegistry {
public:
    TableRegistry();

    // A table that plug-ins are told is not there (for tests of their setup).
    void Withhold(const std::string& name);
    bool IsKnown(const std::string& name) const;

    // The table of that name when it is offered at that version, else null.
    // Every request is written to the host log with its answer.
    HFT Get(const std::string& name, ASUns32 version) const;

    static TableRegistry& Instance();

private:
    struct Entry {
        std::string name;
        const HFTRec* table;
    };
    std::vector<Entry> tables_;
    std::set<std::string> withheld_;
};

}  // namespace host
