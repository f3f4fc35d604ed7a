// scripts/check-corpus.sh on a small folder: a document that secures, and one
// that is refused as damaged although Poppler and MuPDF read it without a
// message. The script counts what the readers say about the document, not
// the lines that Debian's mutool writes on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/RunProgram.h"
#include "support/TempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// The table row of an outcome: "| <outcome padded> | <A> | <B> |".
std::string Row(const std::string& output, const std::string& outcome) {
    const size_t at = output.find("| " + outcome + " ");
    if (at == std::string::npos) return "";
    const size_t end = output.find('\n', at);
    std::string row = output.substr(at, end - at);
    std::string squeezed;
    for (char c : row)
        if (c != ' ') squeezed += c;
    return squeezed;
}

TEST(CorpusScript, CountsARefusedFileThatTheReadersReadWithoutAMessage) {
    // A short folder: the host's socket lies under the script's scratch folder there.
    TempFolder scratch("cc-");
    const std::string made = scratch / "made";
    const std::string corpus = scratch / "corpus";
    fs::create_directories(made);
    fs::create_directories(corpus);
    ASSERT_EQ(RunProgram({NV_TEST_BIN_DIR "/nv_make_fixtures", made}, 60).status, 0);
    fs::copy_file(made + "/text.pdf", corpus + "/clean.pdf");
    fs::copy_file(made + "/stale-tail.pdf", corpus + "/stale-tail.pdf");

    ProgramOptions options;
    options.timeoutSeconds = 240;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        if (setting.rfind("TMPDIR=", 0) != 0 && setting.rfind("BUILD_DIR=", 0) != 0)
            options.environment.push_back(setting);
    }
    options.environment.push_back("TMPDIR=" + scratch.path());
    options.environment.push_back("BUILD_DIR=" +
                                  fs::path(NV_TEST_BIN_DIR).parent_path().parent_path().string());
    options.environment.push_back("JOBS=2");
    const ProgramResult run = RunProgram({"bash", NV_SOURCE_DIR "/scripts/check-corpus.sh", corpus}, options);

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Row(run.out, "secured"), "|secured|1|1|") << run.out;
    EXPECT_EQ(Row(run.out, "refused as damaged, though Poppler and MuPDF read it without a message"),
              "|refusedasdamaged,thoughPopplerandMuPDFreaditwithoutamessage|1|1|")
        << run.out;
    EXPECT_NE(run.out.find("A stale-tail.pdf: refused: "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace testsupport
