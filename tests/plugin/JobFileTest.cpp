// Which files the plug-in takes as a job file, and what becomes of a job file
// whose driver went away while the host was busy with its job.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "FixtureFactory.h"
#include "support/HostedPlugin.h"
#include "support/OtherProcess.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

std::string BlockBytes(const JobBlock& block) { return std::string(reinterpret_cast<const char*>(&block), sizeof block); }

// A job file that is not quite a job block. make writes it at path for a job
// on source; the file that must stay unchanged is returned (path itself, or
// what a link points to).
struct NotABlockCase {
    const char* name;
    std::function<std::string(const std::string& path, const std::string& source, const std::string& folder)> make;
};

void PrintTo(const NotABlockCase& value, std::ostream* out) { *out << value.name; }

JobBlock BlockFor(const std::string& source) {
    JobSettings settings;
    settings.source = source;
    settings.owner = "owner";
    return MakeBlock(settings);
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    return path;
}

const NotABlockCase kNotABlock[] = {
    {"ThePdfItself", [](const std::string&, const std::string& source, const std::string&) { return source; }},
    {"ShortTextFile", [](const std::string& path, const std::string&, const std::string&) {
         return WriteBytes(path, "a text file\n");
     }},
    {"EmptyFile", [](const std::string& path, const std::string&, const std::string&) { return WriteBytes(path, ""); }},
    {"BlockAndOneByteMore", [](const std::string& path, const std::string& source, const std::string&) {
         return WriteBytes(path, BlockBytes(BlockFor(source)) + "x");
     }},
    {"BlockOneByteShort", [](const std::string& path, const std::string& source, const std::string&) {
         return WriteBytes(path, BlockBytes(BlockFor(source)).substr(0, kJobBlockSize - 1));
     }},
    {"OtherMagic", [](const std::string& path, const std::string& source, const std::string&) {
         JobBlock block = BlockFor(source);
         block.magic[3] = 'M';
         return WriteBytes(path, BlockBytes(block));
     }},
    {"OtherVersion", [](const std::string& path, const std::string& source, const std::string&) {
         JobBlock block = BlockFor(source);
         block.version = 2;
         return WriteBytes(path, BlockBytes(block));
     }},
    {"OtherSizeWord", [](const std::string& path, const std::string& source, const std::string&) {
         JobBlock block = BlockFor(source);
         block.blockSize = 1319;
         return WriteBytes(path, BlockBytes(block));
     }},
    {"LinkToAJobBlock", [](const std::string& path, const std::string& source, const std::string& folder) {
         const std::string target = WriteBytes(folder + "/real-job.tmp", BlockBytes(BlockFor(source)));
         fs::create_symlink(target, path);
         return target;
     }},
    {"LinkToThePdf", [](const std::string& path, const std::string& source, const std::string&) {
         fs::create_symlink(source, path);
         return source;
     }},
};

class NotAJobBlock : public HostedPlugin, public ::testing::WithParamInterface<NotABlockCase> {};

TEST_P(NotAJobBlock, IsRefusedAndNothingIsTouched) {
    const std::string source = Fresh("text.pdf");
    const std::string job = JobPath();
    const std::string kept = GetParam().make(job, source, work_);
    const std::string keptBefore = ReadFile(kept);
    const std::string sourceBefore = ReadFile(source);
    struct stat before {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);

    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FNOTPROCESSED));

    struct stat after {};
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(kept), keptBefore) << "the plug-in wrote into " << kept;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(ReadFile(source), sourceBefore) << "the document was secured all the same";
    fs::remove(job);
    ExpectHostResponsive();
}

INSTANTIATE_TEST_SUITE_P(Files, NotAJobBlock, ::testing::ValuesIn(kNotABlock),
                         [](const ::testing::TestParamInfo<NotABlockCase>& param) { return param.param.name; });

class JobFile : public HostedPlugin {};

TEST_F(JobFile, FifoInTheJobFilesPlaceIsRefused) {
    const std::string job = JobPath();
    ASSERT_EQ(::mkfifo(job.c_str(), 0600), 0);
    EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FNOTPROCESSED));
    fs::remove(job);
    ExpectHostResponsive();
}

// Both path fields are needed: an empty one is named in the error text.
TEST_F(JobFile, AnEmptyPathFieldIsNamed) {
    for (const bool sourceEmpty : {true, false}) {
        const std::string source = Fresh("text.pdf");
        const std::string sourceBefore = ReadFile(source);
        JobBlock block = BlockFor(source);
        (sourceEmpty ? block.sourcePath : block.targetPath)[0] = '\0';
        const std::string job = JobPath();
        WriteJob(job, block);
        EXPECT_EQ(client_->Execute(DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FACK));
        EXPECT_EQ(JobError(job), sourceEmpty ? "The job's source path is empty" : "The job's target path is empty");
        EXPECT_EQ(ReadFile(source), sourceBefore);
        fs::remove(job);
    }
}

// A job long enough for its driver to give up waiting: thumbnails of many pages.
JobBlock SlowBlock(const std::string& source) {
    fixtures::WriteTextPdf(source, 1500, "slow");
    JobSettings settings;
    settings.source = source;
    settings.owner = "owner";
    settings.createThumbnails = 1;
    return MakeBlock(settings);
}

// What happens to the driver after it has sent its command and given up
// waiting for the answer.
enum class DriverFate { StaysConnected, Disconnects, Dies };

struct OrphanCase {
    const char* name;
    DriverFate fate;
    // Done to the job file while the job runs; false when nothing is done.
    std::function<void(const std::string& job, const std::string& folder)> meanwhile;
    bool fileRemains;
};

void PrintTo(const OrphanCase& value, std::ostream* out) { *out << value.name; }

void Nothing(const std::string&, const std::string&) {}

// Another job block put in the job file's place (another file, so another identity).
void ReplaceWithAnotherBlock(const std::string& job, const std::string& folder) {
    const std::string other = fs::path(job).parent_path().string() + "/other-job.tmp";  // a rename stays on one file system
    WriteJob(other, BlockFor(folder + "/other.pdf"));
    fs::rename(other, job);
}

void ReplaceWithText(const std::string& job, const std::string&) {
    const std::string other = fs::path(job).parent_path().string() + "/other.txt";
    WriteFile(other, "not a job\n");
    fs::rename(other, job);
}

const OrphanCase kOrphans[] = {
    {"LiveDriverKeepsItsFile", DriverFate::StaysConnected, Nothing, true},
    {"DisconnectedDriversFileIsDeleted", DriverFate::Disconnects, Nothing, false},
    {"DeadDriversFileIsDeleted", DriverFate::Dies, Nothing, false},
    {"FileReplacedByAnotherBlockStays", DriverFate::Disconnects, ReplaceWithAnotherBlock, true},
    {"FileReplacedByAnotherFileStays", DriverFate::Dies, ReplaceWithText, true},
};

class OrphanJob : public HostedPlugin, public ::testing::WithParamInterface<OrphanCase> {};

TEST_P(OrphanJob, FileOfAGoneDriverIsDeletedOnlyIfStillItsOwn) {
    const OrphanCase& c = GetParam();
    const std::string source = work_ + "/slow.pdf";
    const std::string job = JobPath();
    WriteJob(job, SlowBlock(source));
    const std::string command = DdeJobClient::Command(job);

    if (c.fate == DriverFate::Dies) {
        // A driver of its own that sends the job, gives up waiting and is gone
        // without a word: its socket closes with the process.
        const int status = testsupport::RunInChild([&]() -> int {
            DdeJobClient driver;
            if (!driver.Connect("control")) ::_exit(2);
            driver.Execute(command, 100);
            // Ends here, before the client's destructor could say goodbye.
            ::_exit(0);
        });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not reach the host";
    } else {
        EXPECT_EQ(client_->Execute(command, 100), 0u) << "the job was too quick to outlast its driver's wait";
    }
    c.meanwhile(job, work_);
    const std::string fileBefore = fs::exists(job) ? ReadFile(job) : std::string();
    if (c.fate == DriverFate::Disconnects) client_.reset();

    // Another driver's job runs only after the slow one has finished.
    DdeJobClient next;
    ASSERT_TRUE(next.Connect("control"));
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    settings.owner = "owner";
    const std::string nextJob = JobPath();
    WriteJob(nextJob, MakeBlock(settings));
    EXPECT_EQ(next.Execute(DdeJobClient::Command(nextJob)), static_cast<DWORD>(DDE_FACK));
    EXPECT_TRUE(fs::exists(nextJob)) << "a live driver's job file was deleted";
    fs::remove(nextJob);

    EXPECT_EQ(fs::exists(job), c.fileRemains);
    if (c.fileRemains) {
        EXPECT_EQ(ReadFile(job), fileBefore);
    }
    // The document was secured all the same.
    EXPECT_EQ(RunThroughFiles({"qpdf", "--requires-password", source}).status, 3);
    EXPECT_NE(RunThroughFiles({"qpdf", "--show-encryption", "--password=owner", source}).out.find("R = 6"),
              std::string::npos);
    fs::remove(job);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OrphanJob, ::testing::ValuesIn(kOrphans),
                         [](const ::testing::TestParamInfo<OrphanCase>& param) { return param.param.name; });

}  // namespace
}  // namespace testsupport
