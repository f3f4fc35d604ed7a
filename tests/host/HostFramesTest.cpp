// Host errors raised inside a plug-in's exception frame land in its handler with
// the right code and text. Under the sanitizers the host must also end cleanly:
// a destructor skipped by a jump would show as a leak and a non-zero exit.
#include <gtest/gtest.h>

#include "HostProcess.h"

using namespace testsupport;

TEST(HostFrames, ErrorsLandInThePluginsHandlerWithTheirCodeAndText) {
    Sandbox sandbox;
    ProgramResult run = RunProgram({PdfHost(), "--workers", "1", "--plugins", ProbeFolder(), "--idle-seconds", "0"}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    // A document that does not exist: whatever the host's text, it arrives with its code.
    EXPECT_EQ(LinesWith(run.err, "probe: PDDocOpen caught ").size(), 1u) << run.err;
    EXPECT_EQ(run.err.find("probe: PDDocOpen caught 0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("probe: ASAtomGetString caught 3: Bad parameter"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("probe: ASRaise of its own code caught "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": probe's own error"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("probe: outer frame caught 11: The document's security does not permit this operation"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("returned"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("did not re-raise"), std::string::npos) << run.err;
    // Frames are balanced: the probe goes on to finish its init.
    EXPECT_NE(run.err.find("probe: init done"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ERROR: LeakSanitizer"), std::string::npos) << run.err;
}
