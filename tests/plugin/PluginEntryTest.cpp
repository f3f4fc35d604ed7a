// Norvastel.api's entry, called directly: the handshake version it answers, the
// setup's version check, and the one symbol it exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SdkTypes.h"

namespace {

// Loads Norvastel.api without a host and calls its entry as a host would. The fixture opens the
// library and looks up PlugInMain for each test; from there the tests check the version it
// answers, the setup procedure it hands out and the symbols the library exports. PlugInMain has to
// be called before setup, because the tests get the setup address only from it.
std::string PluginPath() { return std::string(NV_BIN_DIR) + "/../lib/pdfhost/plug_ins/Norvastel.api"; }

class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves functions at load time, so a missing one fails here with dlerror's
        // text and not in the middle of a test.
        handle_ = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        main_ = reinterpret_cast<PIMainProc>(dlsym(handle_, "PlugInMain"));
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the handle may still be null.
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle_ = nullptr;
    PIMainProc main_ = nullptr;
};

}  // namespace

TEST_F(PluginEntry, AnswersTheSmallerOfTheOfferAndVersionTwo) {
    struct Case {
        ASUns32 offered;
        ASUns32 answered;
    };
    // 0xFFFFFFFF has to count as the largest offer; compared as a signed number it would be -1 and
    // come back unchanged.
    for (Case c : {Case{0x00030000, 0x00020000}, Case{0x00020000, 0x00020000}, Case{0x00010000, 0x00010000},
                   Case{0xFFFFFFFF, 0x00020000}, Case{0, 0}}) {
        // Preset to a value that no row expects, so an entry that never writes its answer fails.
        ASUns32 answered = 0xDEADBEEF;
        PISetupProc setup = nullptr;
        EXPECT_TRUE(main_(c.offered, &answered, &setup, nullptr)) << std::hex << c.offered;
        EXPECT_EQ(answered, c.answered) << std::hex << c.offered;
        EXPECT_NE(setup, nullptr);
    }
}

TEST_F(PluginEntry, SetupRefusesAnyHandshakeVersionButTwo) {
    ASUns32 answered = 0;
    PISetupProc setup = nullptr;
    ASSERT_TRUE(main_(0x00010000, &answered, &setup, nullptr));
    // The version arrives twice, as argument and in the record. The two mixed rows have only one
    // of them wrong, so checking just one would not do.
    struct Case {
        ASUns32 argument;
        ASUns32 inRecord;
    };
    // Refused before it touches a table: the record's Core table is left empty.
    for (Case c : {Case{0x00010000, 0x00010000}, Case{0x00020000, 0x00010000}, Case{0x00010000, 0x00020000},
                   Case{0x00030000, 0x00030000}}) {
        PISetupData data{c.inRecord, nullptr, nullptr, nullptr};
        EXPECT_FALSE(setup(c.argument, &data)) << std::hex << c.argument << " " << c.inRecord;
        EXPECT_EQ(data.handshakeCallback, nullptr);
    }
}

TEST_F(PluginEntry, ExportsOnlyPlugInMain) {
    EXPECT_EQ(dlsym(handle_, "PlugInSetup"), nullptr);
    EXPECT_EQ(dlsym(handle_, "PlugInInit"), nullptr);
    EXPECT_EQ(dlsym(handle_, "gCoreHFT"), nullptr);

    std::string command = "nm -D --defined-only '" + PluginPath() + "'";
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::string exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string entry(line);
        // "<address> <type> <name>": keep the names of code and data.
        std::size_t space = entry.rfind(' ');
        // With 16 address digits and a blank, the type letter stands at index 17; shorter lines
        // get a mark that is skipped.
        char type = entry.size() > 17 ? entry[17] : '?';
        if (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V')
            exported += entry.substr(space + 1);
    }
    ASSERT_EQ(pclose(nm), 0);
    // The newline comes from nm's own line, so a second exported name would make the text differ.
    EXPECT_EQ(exported, "PlugInMain\n");
}
