// The DDE command server seen from a client: which commands run a job, which
// are refused, and what a refusal leaves alone.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/HostedPlugin.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Sends DDE commands to the hosted plug-in and judges the outcome from the answer and from what
// the job file or document holds afterwards. CommandGrammar runs a table of command texts against
// a job whose source is not a PDF, so a run shows as error text in the block and a refusal as an
// unchanged file. The CommandServer tests cover job paths, topics, other transactions and host
// errors. Both fixtures use the client, sandbox and work folder of HostedPlugin, and a job file
// has to be written before its command is sent.
class CommandServer : public HostedPlugin {};

// A job whose source is not a PDF: when the job runs, the host's error text
// lands in the block; when the command is refused, the file stays as written.
struct GrammarCase {
    // Also becomes part of the gtest name, so it has to be unique in the table and made of letters
    // and digits.
    const char* name;
    std::function<std::string(const std::string& job)> command;
    // True when the command is acknowledged and the job starts, even though the job itself then
    // fails.
    bool runs;
};

// The NUL is built by count: adding the literal "\0" would append an empty C string, that is,
// nothing.
std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }

// SingleQuote holds one quote that fits both the opening and the closing pattern, so comparing
// only the two ends without a length check would let it through. TextAfterNul runs because the
// command ends at its first NUL.
const GrammarCase kGrammarCases[] = {
    {"DriverForm", [](const std::string& job) { return DdeJobClient::Command(job); }, true},
    {"KeywordInCapitals", [](const std::string& job) { return Nul("[NORVASTEL(\"" + job + "\")]"); }, false},
    {"KeywordCapitalised", [](const std::string& job) { return Nul("[Norvastel(\"" + job + "\")]"); }, false},
    {"KeywordCut", [](const std::string& job) { return Nul("[norvaste(\"" + job + "\")]"); }, false},
    {"BlankBeforeParenthesis", [](const std::string& job) { return Nul("[norvastel (\"" + job + "\")]"); }, false},
    {"LetterBeforeParenthesis", [](const std::string& job) { return Nul("[norvastelx(\"" + job + "\")]"); }, false},
    {"BlankBeforeBracket", [](const std::string& job) { return Nul(" [norvastel(\"" + job + "\")]"); }, false},
    {"BlankAfterBracket", [](const std::string& job) { return Nul("[norvastel(\"" + job + "\")] "); }, false},
    {"BlankAfterLastQuote", [](const std::string& job) { return Nul("[norvastel(\"" + job + "\" )]"); }, false},
    {"NoQuotes", [](const std::string& job) { return Nul("[norvastel(" + job + ")]"); }, false},
    {"NoParentheses", [](const std::string& job) { return Nul("[norvastel\"" + job + "\"]"); }, false},
    {"NoBrackets", [](const std::string& job) { return Nul("norvastel(\"" + job + "\")"); }, false},
    {"KeywordOnly", [](const std::string&) { return Nul("[norvastel]"); }, false},
    {"EmptyPath", [](const std::string&) { return Nul("[norvastel(\"\")]"); }, false},
    {"SingleQuote", [](const std::string&) { return Nul("[norvastel(\")]"); }, false},
    {"Empty", [](const std::string&) { return Nul(""); }, false},
    {"NoNulInData", [](const std::string& job) { return "[norvastel(\"" + job + "\")]"; }, false},
    {"TextAfterNul", [](const std::string& job) { return Nul("[norvastel(\"" + job + "\")]") + "junk"; }, true},
};

// gtest finds this through the type's namespace; without it a failing case would be printed as raw
// bytes.
void PrintTo(const GrammarCase& value, std::ostream* out) { *out << value.name; }

class CommandGrammar : public HostedPlugin, public ::testing::WithParamInterface<GrammarCase> {};

TEST_P(CommandGrammar, AnswerAndJob) {
    const GrammarCase& grammar = GetParam();
    std::string source = Fresh("notpdf.pdf");
    std::string sourceBefore = ReadFile(source);
    std::string job = JobPath();
    JobSettings settings;
    settings.source = source;
    settings.owner = "owner";
    WriteJob(job, MakeBlock(settings));
    std::string jobBefore = ReadFile(job);

    DWORD answer = client_->Execute(grammar.command(job));

    if (grammar.runs) {
        // The acknowledgement says only that the command was taken; the failure itself is read
        // from the block.
        EXPECT_EQ(answer, static_cast<DWORD>(DDE_FACK));
        EXPECT_NE(JobError(job).find("not a PDF"), std::string::npos) << JobError(job);
    } else {
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(ReadFile(job), jobBefore) << "a refused command wrote into the job file";
    }
    // Holds for both outcomes: a job that runs on this source fails before it changes it.
    EXPECT_EQ(ReadFile(source), sourceBefore);
    fs::remove(job);
}

// The lambda turns the row name into the last part of the test name, as in
// Commands/CommandGrammar.AnswerAndJob/DriverForm.
INSTANTIATE_TEST_SUITE_P(Commands, CommandGrammar, ::testing::ValuesIn(kGrammarCases),
                         [](const ::testing::TestParamInfo<GrammarCase>& param) { return param.param.name; });

TEST_F(CommandServer, MissingJobFileIsRefusedAndNotCreated) {
    // The folder exists and only the file is missing, so opening it with a create flag would leave
    // a file for the last check to find.
    std::string job = sandbox_->TempDir() + "/nv-missing.tmp";
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), 0u);
    EXPECT_FALSE(fs::exists(job));
}

TEST_F(CommandServer, PathWithQuotesParenthesesAndBracketsIsTakenWhole) {
    // The name contains the characters that delimit a command. A parser that stopped at the first
    // inner quote would look for a file ending in "/nv ".
    std::string job = sandbox_->TempDir() + "/nv \"odd\" (name) [x].tmp";
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    settings.owner = "owner";
    WriteJob(job, MakeBlock(settings));
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FACK));
    EXPECT_EQ(JobError(job), "");
    // qpdf exits with 0 here when the file is encrypted, which proves that the job reached the
    // document.
    EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", settings.source}).status, 0);
    fs::remove(job);
}

TEST_F(CommandServer, PathLongerThanTheBufferIsRefused) {
    // A real job file whose path is 260 characters: one more than the path buffer holds.
    std::string folder = sandbox_->TempDir() + "/";
    std::string job = folder;
    // Adds folders of at most 100 letters, within the usual limit for one name. From a start of 40
    // characters the length goes 141, 242, 253, and dropping the last slash leaves 252.
    while (job.size() < 260 - 8) {
        job += std::string(std::min<size_t>(100, 260 - 8 - job.size()), 'd') + "/";
    }
    job.pop_back();
    fs::create_directories(job);
    // The right side is built before the append, so it sees the old length: at 252 it makes 260 -
    // 252 - 5 = 3 letters, and "/jjj.tmp" adds the missing 8.
    job += "/" + std::string(260 - job.size() - 5, 'j') + ".tmp";
    ASSERT_EQ(job.size(), 260u);
    JobSettings settings;
    settings.source = Fresh("notpdf.pdf");
    WriteJob(job, MakeBlock(settings));
    std::string before = ReadFile(job);
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), 0u);
    EXPECT_EQ(ReadFile(job), before);

    // 259 characters still fit.
    std::string fits = job.substr(0, job.size() - 5) + ".tmp";
    // Five characters went and four came back, so "jjj.tmp" became "jj.tmp" in the folder that
    // already exists.
    ASSERT_EQ(fits.size(), 259u);
    WriteJob(fits, MakeBlock(settings));
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(fits)), static_cast<DWORD>(DDE_FACK));
    // The source is not a PDF, so an error text is the sign that the job ran from this path.
    EXPECT_NE(JobError(fits), "");
}

TEST_F(CommandServer, ConnectOnAnyTopicIsAccepted) {
    for (const char* topic : {"control", "System", "anything at all"}) {
        DdeJobClient other;
        EXPECT_TRUE(other.Connect(topic)) << topic;
    }
}

TEST_F(CommandServer, RequestAndPokeAreNotProcessed) {
    EXPECT_FALSE(client_->RequestAnswered());
    EXPECT_FALSE(client_->PokeAnswered());
    ExpectHostResponsive();
}

TEST_F(CommandServer, HostErrorInTheJobIsAcknowledgedWithItsText) {
    JobSettings settings;
    // The command and the job file are both in order; only the document is missing, so this is a
    // failed job and not a refusal.
    settings.source = work_ + "/no-such.pdf";
    JobOutcome outcome = RunJob(settings);
    EXPECT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    EXPECT_NE(outcome.error.find("no-such.pdf"), std::string::npos) << outcome.error;
}

TEST_F(CommandServer, UnreadableJobFileIsRefused) {
    // A folder in the job file's place cannot be mapped.
    std::string job = sandbox_->MakeFolder("tmp/nv-folder.tmp");
    // The path exists, so a mere check for existence would not be enough to refuse it.
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), 0u);
    ExpectHostResponsive();
}

}  // namespace
}  // namespace testsupport
