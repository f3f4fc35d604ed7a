// The securing job on real PDFs through the host: security, thumbnails,
// linearization, and the documents' pages and text kept. Every result is read
// with qpdf, pdfinfo and pdftotext (and libqpdf for the thumbnail objects).
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <string>
#include <vector>

#include "support/HostedPlugin.h"

namespace testsupport {
namespace {

class SecuringJob : public HostedPlugin {};

std::string ShowEncryption(const std::string& path, const std::string& password) {
    return RunThroughFiles({"qpdf", "--password=" + password, "--show-encryption", path}).out;
}

std::string PdfText(const std::string& path, const std::string& password) {
    return RunThroughFiles({"pdftotext", "-upw", password, path, "-"}).out;
}

// Returns the whole line with pdfinfo's column padding, so callers compare it with the spaces in
// place. A file that pdfinfo cannot open gives an empty string.
std::string PdfPages(const std::string& path, const std::string& password) {
    for (const std::string& line : Lines(RunThroughFiles({"pdfinfo", "-upw", password, path}).out))
        if (line.rfind("Pages:", 0) == 0) return line;
    return "";
}

// Decodes the stream through its filters, so a compressed table compares equal to a plain one. The
// length is passed explicitly because the table holds zero bytes.
std::string BufferText(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

struct Thumb {
    bool present = false;
    std::string colourSpace;  // "/Indexed /DeviceRGB 255" when as expected
    std::string table;        // the lookup table's bytes
    int bitsPerComponent = 0;
};

// Gives one entry per page in page order, also for pages without a thumbnail, whose entry keeps
// the defaults; at(2) is thus the third page. libqpdf throws when the password does not open the
// file, which fails the test.
std::vector<Thumb> Thumbnails(const std::string& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.c_str(), password.c_str());
    std::vector<Thumb> thumbs;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        Thumb thumb;
        QPDFObjectHandle image = page.getObjectHandle().getKey("/Thumb");
        if (image.isStream()) {
            thumb.present = true;
            QPDFObjectHandle dict = image.getDict();
            thumb.bitsPerComponent = dict.getKey("/BitsPerComponent").getIntValueAsInt();
            QPDFObjectHandle space = dict.getKey("/ColorSpace");
            // An indexed colour space has four items: its name, the base space, the highest index
            // and the lookup table. Any other shape leaves colourSpace and table empty, so the
            // test's own checks report it.
            if (space.isArray() && space.getArrayNItems() == 4) {
                thumb.colourSpace = space.getArrayItem(0).unparse() + " " + space.getArrayItem(1).unparse() + " " +
                                    space.getArrayItem(2).unparse();
                QPDFObjectHandle table = space.getArrayItem(3);
                thumb.table = table.isStream() ? BufferText(table) : table.getStringValue();
            }
        }
        thumbs.push_back(thumb);
    }
    return thumbs;
}

// The braces build the string from three characters, so zero bytes count: Rgb(0, 0, 51) has size
// 3, like the table slices it is compared with.
std::string Rgb(int r, int g, int b) {
    return std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

// qpdf prints the permissions as a signed 32-bit number: 0xFFFFFFF8 becomes "P = -8" and
// 0xFFFF7F00 becomes "P = -33024".
std::string P(uint32_t word) { return "P = " + std::to_string(static_cast<int32_t>(word)); }

struct SecurityCase {
    const char* name;
    std::string user;
    std::string owner;
    uint32_t permissions;
};

// GoogleTest finds this by argument type and prints the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const SecurityCase& security, std::ostream* out) { *out << security.name; }

class Security : public HostedPlugin, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(Security, Aes256WithTheWordAndThePasswords) {
    const SecurityCase& security = GetParam();
    JobSettings settings;
    settings.source = Fresh("images.pdf");
    // Taken before the job, because with no target set the job saves over its source.
    std::string textBefore = PdfText(settings.source, "");
    settings.user = security.user;
    settings.owner = security.owner;
    settings.permissions = security.permissions;
    JobOutcome outcome = RunJob(settings);
    ASSERT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    // An empty text also shows that the job file kept its full size, since JobError returns a
    // bracketed message for any other size.
    ASSERT_EQ(outcome.error, "");

    std::string shown = ShowEncryption(settings.source, security.user);
    EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
    EXPECT_NE(shown.find("file encryption method: AESv3"), std::string::npos) << shown;
    // The newline closes the number, so that "P = -8" does not also match a longer one such as "P
    // = -80".
    EXPECT_NE(shown.find(P(security.permissions) + "\n"), std::string::npos) << shown;

    // Exit status 3 means an encrypted file that opens with the password given, here none; 0 means
    // that a password is needed.
    int requires = RunThroughFiles({"qpdf", "--requires-password", settings.source}).status;
    if (security.user.empty()) {
        EXPECT_EQ(requires, 3) << "the document should open with no password";
    } else {
        EXPECT_EQ(requires, 0) << "an empty password should not open the document";
        EXPECT_NE(ShowEncryption(settings.source, security.user).find("Supplied password is user password"),
                  std::string::npos);
    }
    if (!security.owner.empty())
        EXPECT_NE(ShowEncryption(settings.source, security.owner).find("Supplied password is owner password"),
                  std::string::npos);
    else
        // No owner password was given: the empty password must not be the owner's.
        EXPECT_EQ(ShowEncryption(settings.source, "").find("Supplied password is owner password"), std::string::npos);

    EXPECT_EQ(PdfPages(settings.source, security.user), "Pages:           3");
    EXPECT_EQ(PdfText(settings.source, security.user), textBefore);
}

// The first case has no password, so its permissions word alone, which differs from the
// JobSettings default 0xFFFFFFFC, must bring the encryption about. The case names become part of
// the test names, so they may hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Words, Security,
                         ::testing::Values(SecurityCase{"NoPasswords", "", "", 0xFFFFFFF8u},
                                           SecurityCase{"OwnerOnly", "", "owner-pw", 0xFFFFFFF8u},
                                           SecurityCase{"BothPasswords", "user-pw", "owner-pw", 0xFFFFFFF8u},
                                           SecurityCase{"AllRestrictions", "user-pw", "owner-pw", 0xFFFF7F00u},
                                           SecurityCase{"UserOnlyNoPrint", "user-pw", "", 0xFFFFFFF8u & ~0x4u}),
                         [](const ::testing::TestParamInfo<SecurityCase>& param) { return param.param.name; });

TEST_F(SecuringJob, NothingAskedLeavesTheDocumentUnencrypted) {
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    settings.createThumbnails = 1;
    JobOutcome outcome = RunJob(settings);
    ASSERT_EQ(outcome.answer, static_cast<DWORD>(DDE_FACK));
    ASSERT_EQ(outcome.error, "");
    // qpdf answers by exit status: 0 for an encrypted file, 2 for one that is not.
    EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", settings.source}).status, 2);
    // The save still went ahead as asked.
    EXPECT_TRUE(Thumbnails(settings.source, "").at(0).present);
}

TEST_F(SecuringJob, ThumbnailsOnEveryPageWithTheJobsColourTable) {
    JobSettings settings;
    settings.source = Fresh("images.pdf");
    std::string textBefore = PdfText(settings.source, "");
    settings.owner = "owner-pw";
    settings.createThumbnails = 1;
    settings.deleteThumbnails = 1;  // creating wins
    ASSERT_EQ(RunJob(settings).error, "");

    std::vector<Thumb> thumbs = Thumbnails(settings.source, "");
    ASSERT_EQ(thumbs.size(), 3u);
    for (const Thumb& thumb : thumbs) {
        ASSERT_TRUE(thumb.present);
        EXPECT_EQ(thumb.colourSpace, "/Indexed /DeviceRGB 255");
        EXPECT_EQ(thumb.bitsPerComponent, 8);
        // 256 entries of three bytes each. This has to stop the test on failure, because entry()
        // slices up to byte 767 and substr throws past the end.
        ASSERT_EQ(thumb.table.size(), 768u);
        auto entry = [&](int index) { return thumb.table.substr(3 * index, 3); };
        // These five entries fit a colour cube with six levels per channel in steps of 51, at
        // index 36r + 6g + b: 215 is 36*5 + 6*5 + 5, which is white.
        EXPECT_EQ(entry(0), Rgb(0, 0, 0));
        EXPECT_EQ(entry(1), Rgb(0, 0, 51));
        EXPECT_EQ(entry(6), Rgb(0, 51, 0));
        EXPECT_EQ(entry(36), Rgb(51, 0, 0));
        EXPECT_EQ(entry(215), Rgb(255, 255, 255));
        // These fit greys in steps of 17 without those the cube already holds: 17, 34, 68, 85 and
        // so on, which puts 68 at 218 and 238 at 225.
        EXPECT_EQ(entry(216), Rgb(17, 17, 17));
        EXPECT_EQ(entry(218), Rgb(68, 68, 68));
        EXPECT_EQ(entry(225), Rgb(238, 238, 238));
        for (int i = 226; i < 256; ++i) EXPECT_EQ(entry(i), Rgb(255, 255, 255)) << "entry " << i;
    }
    EXPECT_EQ(PdfText(settings.source, ""), textBefore);
}

TEST_F(SecuringJob, ThumbnailsDeletedOnRequest) {
    JobSettings settings;
    settings.source = Fresh("images.pdf");
    settings.createThumbnails = 1;
    ASSERT_EQ(RunJob(settings).error, "");
    // Shows that there is something to delete; otherwise the check at the end would also pass if
    // no thumbnail had ever been made.
    ASSERT_TRUE(Thumbnails(settings.source, "").at(2).present);

    settings.createThumbnails = 0;
    settings.deleteThumbnails = 1;
    ASSERT_EQ(RunJob(settings).error, "");
    for (const Thumb& thumb : Thumbnails(settings.source, "")) EXPECT_FALSE(thumb.present);
}

TEST_F(SecuringJob, LinearizedOnlyWhenAsked) {
    // The 7 checks that a nonzero value other than 1 turns linearization on too.
    for (uint32_t linearize : {0u, 1u, 7u}) {
        JobSettings settings;
        settings.source = Fresh("images.pdf");
        settings.user = "user-pw";
        settings.linearize = linearize;
        ASSERT_EQ(RunJob(settings).error, "");
        ProgramResult check = RunThroughFiles({"qpdf", "--password=user-pw", "--check-linearization", settings.source});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        // The exit status is 0 in both cases, so only the text tells them apart. Looking for both
        // phrases keeps output with neither from passing as not linearized.
        bool linearized = check.out.find("no linearization errors") != std::string::npos;
        bool notLinearized = check.out.find("is not linearized") != std::string::npos;
        EXPECT_EQ(linearized, linearize != 0) << "linearize " << linearize << ": " << check.out;
        EXPECT_EQ(notLinearized, linearize == 0) << "linearize " << linearize << ": " << check.out;
    }
}

TEST_F(SecuringJob, SavedUnderTheTargetPath) {
    JobSettings settings;
    settings.source = Fresh("text.pdf");
    std::string before = ReadFile(settings.source);
    settings.target = work_ + "/secured copy.pdf";
    settings.owner = "owner-pw";
    ASSERT_EQ(RunJob(settings).error, "");
    EXPECT_EQ(ReadFile(settings.source), before);
    EXPECT_EQ(RunThroughFiles({"qpdf", "--is-encrypted", settings.target}).status, 0);
}

}  // namespace
}  // namespace testsupport
