// The option table is the one place the options are declared: the README's
// table, the man page and the bash completion say what it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CCommandLine.h"
#include "OptionTable.h"
#include "support/FileText.h"
#include "support/RunProgram.h"

namespace {

using Strings = std::vector<std::string>;

// An empty document is reported by its path but does not stop the test; the caller goes on with
// the empty text.
std::string Source(const std::string& path) {
    const std::string text = testsupport::ReadFile(std::string(NV_SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// The lines from the one that equals first up to the next that begins with stop.
Strings Section(const std::string& text, const std::string& first, const std::string& stop) {
    Strings section;
    bool in = false;
    for (const std::string& line : testsupport::Lines(text)) {
        // This test comes before the one for first and counts only once inside, because the
        // opening line may itself begin with stop: "## Command line" begins with "## ". The
        // opening line is part of the result. Without a match for first the result is empty, and
        // without a stop line it runs to the end of the text.
        if (in && line.rfind(stop, 0) == 0) break;
        if (line == first) in = true;
        if (in) section.push_back(line);
    }
    return section;
}

std::string Without(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

// An option name as roff writes it: every '-' as "\-".
std::string Roff(const std::string& name) {
    std::string roff;
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    return roff;
}

TEST(OptionDocs, ReadmeTableIsTheHelpTable) {
    Strings rows;
    // Only rows whose first cell opens with a backtick are options, which drops the table's
    // heading and rule. Backticks are removed from the whole row, so help texts in the option
    // table must not contain one.
    for (const std::string& line : Section(Source("README.md"), "## Command line", "## "))
        if (line.rfind("| `", 0) == 0) rows.push_back(Without(line, '`'));
    Strings expected;
    for (size_t i = 0; i < kOptionCount; ++i)
        expected.push_back("| " + OptionSynopsis(kOptionTable[i]) + " | " + kOptionTable[i].help + " |");
    // The order counts as well: rows stand in the README as they do in kOptionTable.
    EXPECT_EQ(rows, expected);
}

TEST(OptionDocs, ManPageSynopsisIsTheUsageLine) {
    const std::string page = Source("doc/man/nvdriver.1");
    Strings synopsis = Section(page, ".SH SYNOPSIS", ".br");
    ASSERT_FALSE(synopsis.empty());
    // The heading is the first line of the section and has no counterpart in the table. The check
    // above keeps begin() valid.
    synopsis.erase(synopsis.begin());
    Strings expected{".B nvdriver"};
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptionTable[i];
        if (!option.inUsage) continue;
        // The folder is a bare argument: no brackets and no option name.
        if (option.kind == ValueKind::kFolder) {
            expected.push_back(std::string(".I ") + option.valueName);
        } else if (option.valueName) {
            // An option with a value takes two roff lines. "-to" with TimeOut gives ".RB [ \-to"
            // and then ".IR TimeOut ]", so the bracket closes on the second.
            expected.push_back(".RB [ " + Roff(option.name));
            expected.push_back(std::string(".IR ") + option.valueName + " ]");
        } else {
            expected.push_back(".RB [ " + Roff(option.name) + " ]");
        }
    }
    EXPECT_EQ(synopsis, expected);
}

// Each option has an entry of its own in OPTIONS: its name in a tag line.
TEST(OptionDocs, ManPageDescribesEveryOption) {
    const Strings options = Section(Source("doc/man/nvdriver.1"), ".SH OPTIONS", ".SH ");
    Strings tagWords;
    // Written as i + 1 so that an empty section does not wrap around and the line after the last
    // .TP is never read past the end.
    for (size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] != ".TP") continue;
        // The tag line is split at blanks, so names match as whole words. Macro names such as .B
        // land in the list too, which does no harm.
        std::istringstream words(options[i + 1]);
        for (std::string word; words >> word;) tagWords.push_back(Without(word, '"'));
    }
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptionTable[i];
        // The folder has no option name to look for, so its value name stands in the tag line.
        const std::string name = option.kind == ValueKind::kFolder ? option.valueName : Roff(option.name);
        EXPECT_NE(std::find(tagWords.begin(), tagWords.end(), name), tagWords.end()) << name;
        if (option.alias) {
            EXPECT_NE(std::find(tagWords.begin(), tagWords.end(), Roff(option.alias)), tagWords.end())
                << option.alias;
        }
    }
}

// What bash offers with the completion loaded, for the words typed so far.
Strings Complete(const Strings& words) {
    // The script plays the part of bash: it fills COMP_WORDS and COMP_CWORD, calls the completion
    // function and prints COMPREPLY line by line. Words are put in single quotes, which keeps an
    // empty word but means no word may contain a single quote.
    std::string script =
        "source '" + std::string(NV_SOURCE_DIR) + "/doc/bash-completion/nvdriver'\nCOMP_WORDS=(";
    for (const std::string& word : words) script += "'" + word + "' ";
    // The last word is the one being completed, so words must not be empty.
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
              "\n_nvdriver\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    testsupport::ProgramOptions options;
    options.timeoutSeconds = 60;
    // File and folder names are completed from the source tree, which is why callers can expect
    // README.md and driver.
    options.workingDir = NV_SOURCE_DIR;
    testsupport::ProgramResult r = testsupport::RunProgram({"bash", "-c", script}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    Strings offered;
    // With nothing to offer, printf still prints one empty line, which must not count as an offer.
    for (const std::string& line : testsupport::Lines(r.out))
        if (!line.empty()) offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
}

TEST(OptionDocs, CompletionOffersEveryOptionAndNoValue) {
    Strings names;
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptionTable[i];
        if (option.kind == ValueKind::kFolder) continue;
        names.push_back(option.name);
        if (option.alias) names.push_back(option.alias);
    }
    // Complete returns its words sorted, so the expected names need the same order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Complete({"nvdriver", "-"}), names);
    EXPECT_EQ(Complete({"nvdriver", "doc", "-"}), names);

    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptionTable[i];
        if (!option.valueName || option.kind == ValueKind::kFolder) continue;
        // A value is never completed as an option; a file's name is completed as a file.
        const Strings offered = Complete({"nvdriver", "doc", option.name, ""});
        for (const std::string& word : offered) EXPECT_NE(word[0], '-') << option.name << ": " << word;
        // The log file is told apart by the member its value is stored in, as its kind need not be
        // kFile.
        const bool file = option.kind == ValueKind::kFile || option.text == &CCommandLine::LogFile;
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "README.md"), file ? 1 : 0) << option.name;
    }
    // PathName: folders only.
    const Strings folders = Complete({"nvdriver", "d"});
    // Looked up rather than compared as a whole list, since other folders such as doc begin with d
    // too.
    EXPECT_NE(std::find(folders.begin(), folders.end(), "driver"), folders.end());
    EXPECT_EQ(std::find(folders.begin(), folders.end(), "README.md"), folders.end());
}

}  // namespace
