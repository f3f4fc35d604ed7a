// Broken and hostile PDFs through the whole system: each is refused with an
// "Error: " line and left as it was, the run goes on to the files after it,
// and the host neither dies nor hangs.
#include <algorithm>
#include <filesystem>
#include <set>

#include "FaultRun.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Hostile but readable: a stream inflating to 256 MiB, and content that is not
// deflate data (the host carries it as it is). And damage to the structure
// that qpdf rebuilds the way Poppler reads the original: those are secured
// once the two readings agree. These may be secured; they must neither stop
// the run nor hang the host.
const std::set<std::string> kReadable = {"inflate-bomb.pdf",        "flate-corrupt.pdf",
                                         "startxref-missing.pdf",   "startxref-past-end.pdf",
                                         "stream-length-huge.pdf",  "stream-length-short.pdf",
                                         "truncated-579.pdf",       "xref-junk.pdf",
                                         "xref-offsets-wrong.pdf"};

class FaultsBadInput : public FaultRun {};

TEST_F(FaultsBadInput, EachIsRefusedUnchangedAndTheRunGoesOn) {
    // Thumbnails, security and the save each read the document differently.
    const std::vector<std::vector<std::string>> optionSets = {
        {"-u", kUser, "-o", kOwner, "-ct", "-lz"},
        {"-u", kUser, "-np", "-nc"},
        {"-u", kUser, "-o", kOwner, "-dt"},
    };
    pid_t host = -1;
    int tried = 0;
    for (size_t set = 0; set < optionSets.size(); ++set) {
        SCOPED_TRACE("option set " + std::to_string(set));
        const std::string tree = sandbox_.MakeFolder("tree" + std::to_string(set));
        for (const auto& [name, what] : hostileFiles_) fs::copy_file(hostile_ + "/" + name, tree + "/" + name);
        Place("text.pdf", tree, "0-sound-first.pdf");
        Place("images.pdf", tree, "zz-sound-last.pdf");
        const auto before = Snapshot(tree);

        std::vector<std::string> args = {tree};
        args.insert(args.end(), optionSets[set].begin(), optionSets[set].end());
        ProgramResult run = Drive(args, 300);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = FileLines(run.err);

        for (const auto& [name, what] : hostileFiles_) {
            SCOPED_TRACE(name + ": " + what);
            ++tried;
            const std::string path = tree + "/" + name;
            auto at = std::find(lines.begin(), lines.end(), path);
            ASSERT_NE(at, lines.end()) << run.err;
            const bool refused = at + 1 != lines.end() && (at + 1)->rfind("Error: ", 0) == 0;
            if (kReadable.count(name) && !refused) continue;
            ASSERT_TRUE(refused) << run.err;
            EXPECT_TRUE(testsupport::NamesFile(*(at + 1), path)) << "the error names its file: " << *(at + 1);
            EXPECT_EQ(testsupport::ReadFile(path), before.at(name)) << "changed";
        }
        // The files around the hostile ones are secured; nothing is left beside them.
        EXPECT_GE(ExpectWholeOrSecured(tree, before, kReadable), 2);
        for (const char* sound : {"0-sound-first.pdf", "zz-sound-last.pdf"})
            EXPECT_NE(testsupport::ReadFile(tree + "/" + sound), before.at(sound)) << sound << " was not secured";
        EXPECT_TRUE(JobFilesLeft().empty());

        // One host served all of it, and still does.
        if (host < 0) host = Host();
        EXPECT_EQ(Host(), host);
        EXPECT_TRUE(testsupport::IsRunning(host));
        EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u) << "the host was started again";
    }
    ExpectNoPasswordInLogs();
    RecordProperty("bad_inputs_tried", tried);
}

}  // namespace
}  // namespace testsupport
