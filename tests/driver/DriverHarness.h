// The driver's tests run the real nvdriver in a sandbox in the driver's role
// (see support/Sandbox.h), against the fake plug-in; here is what they share
// besides: a folder of documents to run on, and the driver's log split up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/RunProgram.h"
#include "support/Sandbox.h"

namespace testsupport {

void MakeDirs(const std::string& path);

// A driver log split up: the lines between the start line and the finish line.
struct RunLog {
    bool launchError = false;  // "Error: cannot launch Acrobat" came first
    bool started = false;
    bool finished = false;
    std::vector<std::string> body;
};
RunLog ParseLog(const std::string& text);

// A driver's sandbox with an empty folder of documents, docs, in its work folder.
class DocsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = box.WorkDir() + "/docs";
        MakeDirs(folder);
    }
    // A file of the folder that starts like a PDF; returns its path.
    std::string AddFile(const std::string& name) {
        WriteText(folder + "/" + name, "%PDF-1.4\n");
        return folder + "/" + name;
    }

    Sandbox box{Sandbox::Role::kDriver};
    std::string folder;
};

}  // namespace testsupport

using testsupport::DocsFolderTest;
using testsupport::Exists;
using testsupport::FakePluginOptions;
using testsupport::Lines;
using testsupport::ListFolder;
using testsupport::MakeDirs;
using testsupport::ParseLog;
using testsupport::ProgramResult;
using testsupport::ReadFile;
using testsupport::RunLog;
using testsupport::Sandbox;
using testsupport::WriteText;
