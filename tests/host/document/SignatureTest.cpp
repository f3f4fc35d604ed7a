// A signed document is refused at the open: a full save would move the
// signed bytes and invalidate every signature.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "DocumentTestSupport.h"
#include "PdfDocument.h"
#include "Signer.h"

using testsupport::FixtureFolder;
using host::DocumentError;
using host::PdfDocument;

namespace {

// Kept in one place because one test compares the whole error message with it, while the other
// only searches for it inside the message.
const std::string kSignedText = "the document is signed; securing it would invalidate its signatures";

// The parameter is how many signatures the file is given before it is opened.
class DocumentSignatureTest : public ::testing::TestWithParam<int> {};

TEST_P(DocumentSignatureTest, SignedDocumentIsRefusedAtTheOpenAndKeepsItsSignatures) {
    FixtureFolder folder;
    const fixtures::Signer signer(folder.path());
    const std::string path = folder / "signed.pdf";
    signer.Sign(folder / "images.pdf", path, GetParam());
    ASSERT_TRUE(signer.AllValid(path, GetParam()));
    // Read before the open, so that the later comparison shows even a refused open leaves each
    // byte as it was.
    const std::string before = testsupport::ReadFile(path);

    try {
        PdfDocument::Open(path);
        // FAIL() records the failure and returns from the test. It throws no DocumentError, so the
        // handler below cannot swallow it.
        FAIL() << "a signed document was opened";
    } catch (const DocumentError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + path + ": " + kSignedText);
    }
    EXPECT_EQ(testsupport::ReadFile(path), before);
    EXPECT_TRUE(signer.AllValid(path, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Signatures, DocumentSignatureTest, ::testing::Values(1, 2),
                         [](const auto& param) { return param.param == 1 ? "Once" : "Twice"; });

// A form with the given fields (each a dictionary in PDF syntax; "PARENT"
// stands for a reference to the first field) over text.pdf, written to path.
void WriteForm(const std::string& source, const std::string& path, const std::vector<std::string>& fields) {
    QPDF pdf;
    pdf.processFile(source.c_str());
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    QPDFObjectHandle first;
    for (std::string field : fields) {
        // Each field is made an indirect object, so /Parent, /Kids and /Fields hold references to
        // it rather than copies.
        QPDFObjectHandle made = pdf.makeIndirectObject(QPDFObjectHandle::parse(field));
        if (first.isInitialized()) {
            made.replaceKey("/Parent", first);
            QPDFObjectHandle kids = first.getKey("/Kids");
            // getKey gives a null object when /Kids is absent, so the array is made for the second
            // field and reused after that. Handles share the object they point to, so the append
            // below also changes the array already stored in the parent.
            if (!kids.isArray()) first.replaceKey("/Kids", kids = QPDFObjectHandle::newArray());
            kids.appendItem(made);
        } else {
            first = made;
            // Only the first field goes into /Fields; the others are reached through its /Kids.
            list.appendItem(made);
        }
    }
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", list);
    pdf.getRoot().replaceKey("/AcroForm", form);
    // qpdf reads objects from the source lazily, while writing, so path must not name the source
    // file.
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

struct Form {
    const char* name;
    std::vector<std::string> fields;  // the first is the parent of the others
    bool signedForm;
};

class DocumentSignatureFieldTest : public ::testing::TestWithParam<Form> {};

// Only a signature field with a value is a signature; its type may come from
// the field's parent.
TEST_P(DocumentSignatureFieldTest, OnlyASignedSignatureFieldRefuses) {
    FixtureFolder folder;
    const std::string path = folder / "form.pdf";
    WriteForm(folder / "text.pdf", path, GetParam().fields);
    try {
        auto document = PdfDocument::Open(path);
        // Reached only when the open succeeds. An unsigned form must then also pass securing and
        // saving, since a DocumentError from either lands in the handler and fails there.
        EXPECT_FALSE(GetParam().signedForm) << "a signed form was opened";
        document->SetStandardSecurity("u", "o", 0xFFFFFFF8u);
        document->Save(path, false);
    } catch (const DocumentError& e) {
        EXPECT_TRUE(GetParam().signedForm) << e.what();
        EXPECT_NE(std::string(e.what()).find(kSignedText), std::string::npos) << e.what();
    }
}

// The contents are a single zero byte, so this is no valid signature. The refusal expected for it
// therefore rests on the field having a value, not on that value verifying.
const std::string kValue =
    "/V << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
    "/ByteRange [0 10 20 10] /Contents <00> >>";

// The last two forms differ in where the type comes from. In TypeInheritedFromParent the kid has a
// value but no /FT, so it takes /Sig from its parent and counts as signed. In
// KidOverridesTheParentsType the kid's own /Tx wins, and the parent, though a signature field, has
// no value. A null /V counts as no value.
INSTANTIATE_TEST_SUITE_P(
    Forms, DocumentSignatureFieldTest,
    ::testing::Values(Form{"UnsignedSignatureField", {"<< /FT /Sig /T (empty) >>"}, false},
                      Form{"SignatureFieldWithNullValue", {"<< /FT /Sig /T (empty) /V null >>"}, false},
                      Form{"TextFieldWithValue", {"<< /FT /Tx /T (name) /V (Jane) >>"}, false},
                      Form{"SignedField", {"<< /FT /Sig /T (signed) " + kValue + " >>"}, true},
                      Form{"TypeInheritedFromParent",
                           {"<< /FT /Sig /T (parent) >>", "<< /T (kid) " + kValue + " >>"},
                           true},
                      Form{"KidOverridesTheParentsType",
                           {"<< /FT /Sig /T (parent) >>", "<< /FT /Tx /T (kid) /V (text) >>"},
                           false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
