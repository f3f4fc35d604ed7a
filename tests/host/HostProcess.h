// Running pdfhost from tests: where the host and its plug-ins are, waiting
// for a log to show a text, and reading a host's pid and lines from a log.
// The sandbox and the program runner are the shared ones of tests/support.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/RunProgram.h"
#include "support/Sandbox.h"

namespace testsupport {

// Polls path until it holds text; true when it does within timeoutSeconds.
bool WaitForText(const std::string& path, const std::string& text, int timeoutSeconds);

std::string PdfHost();
std::string PluginsFolder();
std::string ProbeFolder();

// The log lines that contain needle, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle);

}  // namespace testsupport
