// Documents as real writers leave them, through the whole system: faults that
// every reader gets over are secured, and so are those that a rebuild gets
// over as the readers do; rebuilds that the readers disagree with, damage
// that no rebuild is tried for and signed documents are refused in the log
// with the reason, and left as they were.
#include <algorithm>
#include <filesystem>

#include "FaultRun.h"
#include "Signer.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const std::string kSigned = "the document is signed; securing it would invalidate its signatures";

class FaultsRealDocuments : public FaultRun {};

TEST_F(FaultsRealDocuments, ToleratedAndRebuiltFaultsAreSecuredAndDisputedRebuildsAreRefused) {
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::vector<std::string> tolerated = {
        "repeated-info-keys.pdf", "unused-object-at-offset-0.pdf", "first-entry-in-use.pdf",
        "unknown-token.pdf",      "content-oddity.pdf",            "wrong-hints.pdf",
        // Rebuilt, and read by Poppler as the rebuilt document reads.
        "used-object-at-offset-0.pdf", "moved-object.pdf", "damaged-xref.pdf", "shifted-offsets.pdf"};
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"stale-tail.pdf",
         "the file is damaged (4 0: expected 4 0 obj); the repaired document and the readers disagree"},
        {"value-without-key.pdf", "a dictionary is damaged"},
    };
    for (const std::string& name : tolerated) Place(name, tree, name);
    for (const auto& [name, reason] : refused) Place(name, tree, name);
    const auto before = Snapshot(tree);

    ProgramResult run = Drive({tree, "-u", kUser, "-o", kOwner, "-ct", "-lz"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = FileLines(run.err);
    for (const auto& [name, reason] : refused) {
        const std::string path = tree + "/" + name;
        auto at = std::find(lines.begin(), lines.end(), path);
        ASSERT_NE(at, lines.end()) << run.err;
        ASSERT_NE(at + 1, lines.end()) << run.err;
        EXPECT_EQ((at + 1)->rfind("Error: cannot open " + path + ": " + reason + " (", 0), 0u) << *(at + 1);
    }
    for (const std::string& name : tolerated) {
        EXPECT_EQ(CountOf(run.err, tree + "/" + name + ":"), 0) << name << " was refused:\n" << run.err;
    }
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), static_cast<int>(tolerated.size()));
    for (const auto& [name, reason] : refused)
        EXPECT_EQ(testsupport::ReadFile(tree + "/" + name), before.at(name));
}

// With security options and without any (a plain full save would break the
// signatures just as well), once and twice signed.
TEST_F(FaultsRealDocuments, SignedDocumentsAreRefusedAndKeepTheirSignatures) {
    const std::string database = sandbox_.MakeFolder("signer");
    const fixtures::Signer signer(database);
    const std::vector<std::vector<std::string>> optionSets = {
        {"-u", kUser, "-o", kOwner, "-np"}, {}, {"-ct"}};
    for (size_t set = 0; set < optionSets.size(); ++set) {
        SCOPED_TRACE("option set " + std::to_string(set));
        const std::string tree = sandbox_.MakeFolder("tree" + std::to_string(set));
        signer.Sign(fixtures_ + "/images.pdf", tree + "/signed-once.pdf", 1);
        signer.Sign(fixtures_ + "/text.pdf", tree + "/signed-twice.pdf", 2);
        Place("text.pdf", tree, "unsigned.pdf");
        const auto before = Snapshot(tree);

        std::vector<std::string> args = {tree};
        args.insert(args.end(), optionSets[set].begin(), optionSets[set].end());
        ProgramResult run = Drive(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = FileLines(run.err);
        for (const auto& [name, count] :
             {std::pair<std::string, int>{"signed-once.pdf", 1}, {"signed-twice.pdf", 2}}) {
            const std::string path = tree + "/" + name;
            auto at = std::find(lines.begin(), lines.end(), path);
            ASSERT_NE(at, lines.end()) << run.err;
            ASSERT_NE(at + 1, lines.end()) << run.err;
            EXPECT_EQ(*(at + 1), "Error: cannot open " + path + ": " + kSigned);
            EXPECT_EQ(testsupport::ReadFile(path), before.at(name)) << name << " changed";
            EXPECT_TRUE(signer.AllValid(path, count)) << name;
        }
        EXPECT_NE(testsupport::ReadFile(tree + "/unsigned.pdf"), before.at("unsigned.pdf")) << "the run stopped";
    }
}

}  // namespace
}  // namespace testsupport
