// The pread input source against qpdf's own file reading of the same bytes:
// each operation must give the same result and leave the same position,
// whatever the size of the buffer, and a document parsed both ways must be
// written out the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <string>
#include <vector>

#include "DescriptorInputSource.h"
#include "DocumentTestSupport.h"
#include "FixtureFactory.h"

using host::DescriptorInputSource;
using testsupport::FixtureFolder;
using testsupport::TempFolder;

namespace {

// Small buffers put every end of line and every read across a refill.
const std::vector<size_t> kBufferSizes = {1, 3, 4, 7, DescriptorInputSource::kDefaultBufferSize};

// Keeps one descriptor open for the sources built on it, so it must be declared before them and
// outlive them. A failed open leaves -1, which the tests check through get() before going on.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

enum class Op { kSeekSet, kSeekCur, kSeekEnd, kRead, kEol, kUnread, kRewind, kReadLine };

// The default lets a step such as {Op::kEol} leave the value out; kEol, kUnread and kRewind do not
// look at it.
struct Step {
    Op op;
    long long value = 0;  // the offset, or the length to read
};

struct Script {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

// What each step gave, and the position it left.
std::string RunSteps(InputSource& source, const std::vector<Step>& steps) {
    // The log is the whole result: two sources agree when their logs are equal as strings.
    std::ostringstream log;
    char last = '\0';  // the character just read, the one that may be unread
    for (const Step& step : steps) {
        // The try is inside the loop, so a step that throws is noted and the next one goes on from
        // wherever the source was left. Only the fact of throwing is logged, since the wording may
        // differ between sources.
        try {
            switch (step.op) {
                case Op::kSeekSet:
                    source.seek(step.value, SEEK_SET);
                    break;
                case Op::kSeekCur:
                    source.seek(step.value, SEEK_CUR);
                    break;
                case Op::kSeekEnd:
                    source.seek(step.value, SEEK_END);
                    break;
                case Op::kRead: {
                    std::string buffer(static_cast<size_t>(step.value), '\0');
                    // Cut to what was really read, so a short read shows its true length instead
                    // of padding.
                    buffer.resize(source.read(&buffer[0], buffer.size()));
                    // A read that gives nothing keeps the earlier character.
                    if (!buffer.empty()) last = buffer.back();
                    log << "read [" << buffer << "] from " << source.getLastOffset() << "; ";
                    break;
                }
                case Op::kEol:
                    log << "eol " << source.findAndSkipNextEOL() << "; ";
                    break;
                case Op::kUnread:
                    // In UnreadAfterReadsAndRefills the first read gives "0123", the unread steps
                    // back from 4 to 3, and the next read of two must give "34".
                    source.unreadCh(last);
                    break;
                case Op::kRewind:
                    source.rewind();
                    break;
                case Op::kReadLine:
                    log << "line [" << source.readLine(static_cast<size_t>(step.value)) << "]; ";
                    break;
            }
        } catch (const std::exception&) {
            log << "throws; ";
        }
        // Logged after a throw too. Seeks, unreads and rewinds write nothing else, so this is
        // where a wrong position from them shows.
        log << "at " << source.tell() << "\n";
    }
    return log.str();
}

// GoogleTest finds this by argument type and prints the script's name instead of a dump of the
// struct.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// Lengths and offsets are chosen around the ends of the data. In ReadsAcrossRefills the last read
// asks for 10 bytes at offset 17 of 20 and can get only "hij". In SeekBeforeTheStartIsRefused, 4 -
// 5 and 10 - 11 both aim at offset -1. In EndOfLineRightAfterARead the run of seven newlines is
// longer than the 1, 3 and 4 byte buffers, so skipping it takes several refills.
const std::vector<Script>& Scripts() {
    // In LinesAsTheTrailerIsFound the third line, "1 0 obj", has seven characters but is read with
    // a limit of 4, and the seek to -20 lands exactly on "startxref": 10 + 4 + 6 bytes to the end.
    static const std::vector<Script> scripts = {
        {"ReadsAcrossRefills",
         "0123456789abcdefghij",
         {{Op::kRead, 5},
          {Op::kRead, 6},
          {Op::kRead, 2},
          {Op::kSeekSet, 2},
          {Op::kRead, 15},
          {Op::kRead, 10}}},
        {"ReadsBackwardsAndLongerThanTheBuffer",
         "0123456789abcdefghij",
         {{Op::kSeekSet, 12},
          {Op::kRead, 3},
          {Op::kSeekSet, 1},
          {Op::kRead, 3},
          {Op::kSeekCur, -2},
          {Op::kRead, 64},
          {Op::kRewind},
          {Op::kRead, 1}}},
        {"EndsOfLineOfEveryKind",
         "ab\r\ncd\n\nef\rgh\n\r\r\nij",
         {{Op::kEol}, {Op::kEol}, {Op::kEol}, {Op::kEol}, {Op::kEol}, {Op::kEol}}},
        {"EndOfLineRunAtTheFileEnd", "abc\r\n\r\n", {{Op::kEol}, {Op::kEol}, {Op::kRead, 4}}},
        {"NoEndOfLine", "abcdefghij", {{Op::kSeekSet, 3}, {Op::kEol}, {Op::kRead, 1}}},
        {"EndOfLineRightAfterARead",
         "xyz\n\n\n\n\n\n\nrest",
         {{Op::kRead, 2}, {Op::kEol}, {Op::kRead, 4}, {Op::kSeekSet, 3}, {Op::kEol}}},
        {"UnreadAfterReadsAndRefills",
         "0123456789",
         {{Op::kRead, 4},
          {Op::kUnread},
          {Op::kRead, 2},
          {Op::kUnread},
          {Op::kRead, 6},
          {Op::kUnread},
          {Op::kRead, 3}}},
        {"SeeksFromTheEndAndPastIt",
         "0123456789",
         {{Op::kSeekEnd, -3},
          {Op::kRead, 2},
          {Op::kSeekEnd, 0},
          {Op::kRead, 1},
          {Op::kSeekSet, 25},
          {Op::kRead, 2},
          {Op::kEol},
          {Op::kSeekCur, -20},
          {Op::kRead, 3}}},
        {"SeekBeforeTheStartIsRefused",
         "0123456789",
         {{Op::kSeekSet, 4}, {Op::kSeekCur, -5}, {Op::kSeekEnd, -11}}},
        {"LinesAsTheTrailerIsFound",
         "%PDF-1.4\r\n%\xe2\xe3\xcf\xd3\r\n1 0 obj\r<<>>\rendobj\nstartxref\n123\n%%EOF\n",
         {{Op::kReadLine, 20},
          {Op::kReadLine, 20},
          {Op::kReadLine, 4},
          {Op::kReadLine, 40},
          {Op::kSeekEnd, -20},
          {Op::kReadLine, 50},
          {Op::kReadLine, 50},
          {Op::kReadLine, 50}}},
        {"EmptyFile", "", {{Op::kRead, 3}, {Op::kEol}, {Op::kSeekEnd, 0}, {Op::kReadLine, 5}}},
    };
    return scripts;
}

class DescriptorInputSourceScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(DescriptorInputSourceScriptTest, GivesWhatQpdfsFileReadingGives) {
    TempFolder folder;
    const std::string path = folder.Write("bytes", GetParam().bytes);
    FileInputSource qpdfs(path.c_str());
    // qpdf's own log is the expected value, so no script spells out its results.
    const std::string expected = RunSteps(qpdfs, GetParam().steps);
    // One descriptor serves every buffer size in turn. That works because pread takes its offset
    // as an argument and leaves the descriptor's own position alone.
    Descriptor fd(path);
    ASSERT_GE(fd.get(), 0);
    for (size_t bufferSize : kBufferSizes) {
        SCOPED_TRACE("buffer of " + std::to_string(bufferSize) + " bytes");
        DescriptorInputSource ours(fd.get(), static_cast<qpdf_offset_t>(GetParam().bytes.size()), path,
                                   bufferSize);
        EXPECT_EQ(RunSteps(ours, GetParam().steps), expected);
    }
}

// The script's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Operations, DescriptorInputSourceScriptTest, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& p) { return std::string(p.param.name); });

// The document qpdf read, written out with fixed identifiers, and its
// warnings; or what stopped it.
std::string ParsedAndWritten(QPDF& qpdf, const std::function<void()>& process) {
    // This only stops qpdf from printing the warnings; they are still collected for getWarnings
    // below.
    qpdf.setSuppressWarnings(true);
    std::string out;
    try {
        process();
        QPDFWriter writer(qpdf);
        // Without a fixed ID and a fixed AES initialization vector, two writes of the same
        // document would differ, and the outputs could not be compared byte by byte.
        writer.setStaticID(true);
        writer.setStaticAesIV(true);
        writer.setOutputMemory();
        writer.write();
        // The buffer exists only once write() has finished.
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        out.assign(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    } catch (const std::exception& e) {
        out = std::string("failed: ") + e.what();
    }
    // Outside the try, so a failed parse also reports the warnings that came before it.
    for (const QPDFExc& warning : qpdf.getWarnings()) out += std::string("\nwarning: ") + warning.what();
    return out;
}

// Holds bare pointers, so the strings behind them must outlive the test run. An empty password is
// for files that need none.
struct Parsed {
    const char* fixture;
    const char* password;
};

void PrintTo(const Parsed& parsed, std::ostream* out) { *out << parsed.fixture; }

class DescriptorInputSourceParseTest : public ::testing::TestWithParam<Parsed> {};

// The damaged fixtures are read with qpdf's reconstruction, which scans the
// whole file line by line.
TEST_P(DescriptorInputSourceParseTest, ADocumentIsWrittenAsQpdfsFileReadingWritesIt) {
    FixtureFolder folder;
    const std::string path = folder / GetParam().fixture;
    const char* password = GetParam().password;
    QPDF viaFile;
    const std::string expected =
        ParsedAndWritten(viaFile, [&] { viaFile.processFile(path.c_str(), password); });
    // Two equal failures would otherwise pass as agreement. Written output starts with a PDF
    // header, so the prefix "failed" can only come from the catch.
    ASSERT_EQ(expected.rfind("failed", 0), std::string::npos) << expected;

    Descriptor fd(path);
    ASSERT_GE(fd.get(), 0);
    const auto size = static_cast<qpdf_offset_t>(testsupport::ReadFile(path).size());
    // Seven bytes forces refills in the middle of tokens; the default is the size used when none
    // is given.
    for (size_t bufferSize : {size_t{7}, DescriptorInputSource::kDefaultBufferSize}) {
        SCOPED_TRACE("buffer of " + std::to_string(bufferSize) + " bytes");
        QPDF viaDescriptor;
        const std::string got = ParsedAndWritten(viaDescriptor, [&] {
            // The same path is handed over as for processFile, because qpdf puts the input's name
            // into its messages and those are compared too.
            viaDescriptor.processInputSource(
                std::make_shared<DescriptorInputSource>(fd.get(), size, path, bufferSize), password);
        });
        // Compared as a bool so that a mismatch prints two sizes and not two whole PDF files.
        EXPECT_TRUE(got == expected) << "differs from qpdf's reading (" << got.size() << " against "
                                     << expected.size() << " bytes)";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DescriptorInputSourceParseTest,
                         ::testing::Values(Parsed{"text.pdf", ""}, Parsed{"images.pdf", ""},
                                           Parsed{"userpw.pdf", fixtures::kUserPassword.c_str()},
                                           Parsed{"damaged-xref.pdf", ""}, Parsed{"damaged-stream.pdf", ""},
                                           Parsed{"shifted-offsets.pdf", ""}, Parsed{"stale-tail.pdf", ""},
                                           Parsed{"wrong-hints.pdf", ""}, Parsed{"moved-object.pdf", ""}),
                         [](const ::testing::TestParamInfo<Parsed>& p) {
                             std::string name;
                             // Test names may not hold a hyphen, so "damaged-xref.pdf" becomes
                             // "damaged_xref". The loop ends only at a dot: every fixture name
                             // needs one, and the parts before it must differ.
                             for (const char* c = p.param.fixture; *c != '.'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A file that shrinks after the open reads short: the end comes early, as
// it does for qpdf's own reading, and nothing past it is made up.
TEST(DescriptorInputSourceTest, AFileThatShrankReadsShort) {
    TempFolder folder;
    const std::string path = folder.Write("bytes", "0123456789abcdef\nline");
    Descriptor fd(path);
    ASSERT_GE(fd.get(), 0);
    // Cuts the file by its path while the descriptor stays open, leaving "012345".
    ASSERT_EQ(::truncate(path.c_str(), 6), 0);
    for (size_t bufferSize : kBufferSizes) {
        SCOPED_TRACE("buffer of " + std::to_string(bufferSize) + " bytes");
        // 21 is the length before the cut: 16 characters, a newline and "line". The source is thus
        // told of 15 bytes that are gone.
        DescriptorInputSource source(fd.get(), 21, path, bufferSize);
        char buffer[32];
        source.seek(2, SEEK_SET);
        // Ten bytes are asked for at offset 2, but only offsets 2 to 5 are left.
        EXPECT_EQ(source.read(buffer, 10), 4u);
        EXPECT_EQ(std::string(buffer, 4), "2345");
        EXPECT_EQ(source.tell(), 6);
        source.rewind();
        // The newline was at offset 16 and went with the cut, so the search gives the new end, 6.
        EXPECT_EQ(source.findAndSkipNextEOL(), 6);
    }
}

}  // namespace
