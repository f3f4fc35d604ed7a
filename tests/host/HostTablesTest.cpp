// The tables the host builds: every selector of each has its operation, so
// that a plug-in never calls through a null entry of a table it was offered.
#include <gtest/gtest.h>

#include "SdkSelectors.h"
#include "Tables.h"

namespace {

struct BuiltTable {
    const char* name;
    const HFTRec& (*table)();
    ASUns32 selectors;
};

const BuiltTable kBuiltTables[] = {
    {"Core", &host::CoreTable, CoreNUMSELECTORS},
    {"AcroSupport", &host::AcroSupportTable, AcroSupportNUMSELECTORS},
    {"AcroView", &host::AcroViewTable, AcroViewNUMSELECTORS},
    {"PDModel", &host::PDModelTable, PDModelNUMSELECTORS},
};

TEST(HostTables, EverySelectorOfABuiltTableHasItsOperation) {
    for (const BuiltTable& built : kBuiltTables) {
        SCOPED_TRACE(built.name);
        const HFTRec& table = built.table();
        EXPECT_EQ(table.version, HFT_VERSION_4_0);
        ASSERT_EQ(table.count, built.selectors);
        EXPECT_EQ(table.entries[0], nullptr) << "selector 0 is no operation";
        for (ASUns32 selector = 1; selector < table.count; ++selector)
            EXPECT_NE(table.entries[selector], nullptr) << "selector " << selector;
    }
}

}  // namespace
