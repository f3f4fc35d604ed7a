// The driver's tests run the real nvdriver in a sandbox in the driver's role
// (see support/Sandbox.h), against the fake plug-in; here is what they share
// besides: a folder of documents to run on (the log is read with support/DriverLog.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DriverLog.h"
#include "support/FileText.h"
#include "support/RunProgram.h"
#include "support/Sandbox.h"

namespace testsupport {

void MakeDirs(const std::string& path);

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
