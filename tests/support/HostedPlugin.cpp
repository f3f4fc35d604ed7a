/*
 * Gives a suite one shared sandbox, fixtures and running host, and each test its own folder and
 * DDE conversation. StartSuite must come first, because SetUp, Fresh and JobPath rely on the
 * statics it sets. RunJob takes settings through a job file and the host to an answer and an error
 * text.
 */
#include "support/HostedPlugin.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

Sandbox* HostedPlugin::sandbox_ = nullptr;
pid_t HostedPlugin::host_ = -1;
std::string HostedPlugin::fixtures_;

void HostedPlugin::StartSuite(const std::vector<std::string>& wrapper) {
    sandbox_ = new Sandbox();
    fixtures_ = sandbox_->MakeFolder("fixtures");
    ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures_});
    ASSERT_EQ(made.status, 0) << made.err;
    host_ = sandbox_->StartHostUnder(wrapper);
}

void HostedPlugin::TearDownTestSuite() {
    if (sandbox_ != nullptr) {
        // Still -1 when StartSuite stopped early at its fixture check.
        if (host_ > 0) {
            EXPECT_EQ(sandbox_->StopHost(host_), 0) << "the host did not quit cleanly on SIGTERM";
        }
        delete sandbox_;
    }
    sandbox_ = nullptr;
    host_ = -1;
}

void HostedPlugin::SetUp() {
    ASSERT_NE(sandbox_, nullptr);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    work_ = sandbox_->MakeFolder("work/" + name);
    client_ = std::make_unique<DdeJobClient>();
    ASSERT_TRUE(client_->Connect("control"));
}

std::string HostedPlugin::Fresh(const std::string& fixture) {
    // The number lets one test copy the same fixture twice; copy_file throws when the target
    // exists.
    static int counter = 0;
    std::string path = work_ + "/" + std::to_string(counter++) + "-" + fixture;
    fs::copy_file(fixtures_ + "/" + fixture, path);
    return path;
}

std::string HostedPlugin::JobPath() {
    static int counter = 0;
    return sandbox_->TempDir() + "/nv" + std::to_string(counter++) + ".tmp";
}

JobOutcome HostedPlugin::RunJob(const JobSettings& settings) {
    std::string job = JobPath();
    WriteJob(job, MakeBlock(settings));
    JobOutcome outcome;
    outcome.answer = client_->Execute(DdeJobClient::Command(job));
    // Read before the job file is removed, as the error text exists only there.
    outcome.error = JobError(job);
    fs::remove(job);
    return outcome;
}

void HostedPlugin::ExpectHostResponsive() {
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    settings.owner = "owner";
    JobOutcome outcome = RunJob(settings);
    EXPECT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    EXPECT_EQ(outcome.error, "");
}

}  // namespace testsupport
