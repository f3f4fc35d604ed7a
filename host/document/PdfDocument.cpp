#include "PdfDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ClosedDocuments.h"
#include "DescriptorInputSource.h"
#include "DocumentDamage.h"
#include "NearestColour.h"
#include "RebuildCheck.h"
#include "SafeFileWriter.h"
#include "SignatureCheck.h"
#include "StandardSecurity.h"
#include "ThumbnailRenderer.h"

namespace host {

namespace {

// Readers look for the header within the first kilobyte.
constexpr size_t kHeaderWindow = 1024;

// Files up to this size are parsed from a copy in memory, read in one call,
// which costs less on a small file than the buffered reads of the file
// where it lies. Larger files are parsed where they lie, so memory stays
// near this bound whatever their size.
constexpr size_t kCopyLimit = 2 << 20;

bool HasPdfHeader(const std::string& start) {
    return start.substr(0, kHeaderWindow).find("%PDF-") != std::string::npos;
}

std::string DamageText(const std::exception& e) {
    if (const auto* qpdfError = dynamic_cast<const QPDFExc*>(&e)) {
        return "the file is damaged (" + qpdfError->getMessageDetail() + ")";
    }
    return std::string("the file is damaged (") + e.what() + ")";
}

// Hands qpdf's output to the safe writer. After a failed write it takes no
// more: qpdf may still flush buffered output while the error unwinds.
class WriterPipeline : public Pipeline {
public:
    explicit WriterPipeline(SafeFileWriter& out) : Pipeline("safe file", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t size) override {
        if (failed_) return;
        failed_ = true;
        out_.Write(data, size);
        failed_ = false;
    }
    void finish() override {}

private:
    SafeFileWriter& out_;
    bool failed_ = false;
};

// qpdf works around some damage by itself and only warns; the host repairs
// nothing unchecked, so a warning that is not known to be harmless is a failure.
void RefuseRepairs(QPDF& qpdf, const char* action, const std::string& path) {
    if (!qpdf.anyWarnings()) return;
    const std::string reason = DocumentDamage::Judge(qpdf, qpdf.getWarnings());
    if (!reason.empty()) throw DocumentError::About(action, path, reason);
}

}  // namespace

PdfDocument::PdfDocument(const std::string& path, std::unique_ptr<DocumentFile> file)
    : path_(path), file_(std::move(file)) {
    // One byte more than the file had at the open shows one that grew since.
    const auto size = static_cast<size_t>(file_->Identity().size);
    if (size <= kCopyLimit) bytes_ = file_->ReadStart(size + 1);
    inMemory_ = !bytes_.empty() && bytes_.size() <= size;
    if (!inMemory_) bytes_.clear();
}

PdfDocument::~PdfDocument() {
    // The renderer holds a descriptor of the file, and with it the file's
    // locks: it goes now, and the file with it. The parsed objects are freed
    // once the job has answered.
    renderer_.reset();
    file_.reset();
    closeddocuments::FreeLater(std::move(qpdf_), std::move(bytes_));
}

std::unique_ptr<PdfDocument> PdfDocument::Open(const std::string& path, SystemCalls& calls) {
    // Never two documents' objects at once for a closed one.
    closeddocuments::FreeNow();
    std::unique_ptr<PdfDocument> document(
        new PdfDocument(path, DocumentFile::Open(path, "cannot open", calls)));
    if (!HasPdfHeader(document->inMemory_ ? document->bytes_ : document->file_->ReadStart(kHeaderWindow))) throw DocumentError::About("cannot open", path, "not a PDF file");
    document->Load();
    return document;
}

void PdfDocument::Load() {
    bool rebuildable = false;
    const std::string damage = Read(false, &rebuildable);
    if (!damage.empty()) {
        if (!rebuildable) throw DocumentError::About("cannot open", path_, damage);
        Rebuild(damage);
    }
    if (HasSignature(*qpdf_)) {
        throw DocumentError::About("cannot open", path_,
                                   "the document is signed; securing it would invalidate its signatures");
    }
    // A page tree that counts other pages than it holds is damaged: readers
    // that trust its count would not find the pages (qpdf does not mind).
    QPDFObjectHandle count = qpdf_->getRoot().getKey("/Pages").getKey("/Count");
    if (!count.isInteger() || count.getIntValue() != static_cast<long long>(PageCount()))
        throw DocumentError::About("cannot open", path_, "the page tree is damaged");
}

std::string PdfDocument::Read(bool recover, bool* rebuildable) {
    *rebuildable = true;
    qpdf_ = std::make_unique<QPDF>();
    qpdf_->setSuppressWarnings(true);
    qpdf_->setAttemptRecovery(recover);
    bool readingStructure = true;
    try {
        if (inMemory_) {
            qpdf_->processMemoryFile(path_.c_str(), bytes_.data(), bytes_.size(), "");
        } else {
            // A large file is read where it lies, through its open
            // descriptor: qpdf keeps only what it parsed, and the streams'
            // data stays on disk until the save.
            qpdf_->processInputSource(
                std::make_shared<DescriptorInputSource>(file_->Descriptor(), file_->Identity().size, path_), "");
        }
        readingStructure = false;
        // Every object is read now, as the save will read them, so that a
        // damaged one refuses the document here and not after thumbnails.
        QPDFPageDocumentHelper(*qpdf_).getAllPages();
        qpdf_->getAllObjects();
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) throw DocumentError::About("cannot open", path_, "a password is needed");
        return DocumentDamage::Describe(e, readingStructure, rebuildable);
    } catch (const std::exception& e) {
        return DamageText(e);
    }
    // qpdf works around some damage by itself and only warns; the host
    // repairs nothing unchecked, so a warning that is not known to be
    // harmless is damage.
    if (recover || !qpdf_->anyWarnings()) return "";
    return DocumentDamage::Judge(*qpdf_, qpdf_->getWarnings(), rebuildable);
}

void PdfDocument::Rebuild(const std::string& damage) {
    const auto refuse = [&](const std::string& why) {
        qpdf_.reset();
        return DocumentError::About("cannot open", path_, why);
    };
    // The whole file, which the rebuilt document replaces in memory.
    std::string original = inMemory_ ? bytes_ : file_->ReadStart(static_cast<size_t>(file_->Identity().size));
    bytes_ = original;
    inMemory_ = true;

    // qpdf's reading with its reconstruction of the structure, written out.
    bool rebuildable = false;
    if (!Read(true, &rebuildable).empty() || !DocumentDamage::RebuiltReadingIsSound(qpdf_->getWarnings()))
        throw refuse(damage);
    std::string rebuilt;
    try {
        QPDFWriter writer(*qpdf_);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        rebuilt.assign(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    } catch (const std::exception&) {
        throw refuse(damage);
    }
    qpdf_.reset();

    // Secured only when an independent reading of the original agrees.
    const std::string disagreement = RebuildCheck::Disagreement(original, rebuilt);
    if (!disagreement.empty())
        throw refuse(damage + "; the repaired document and the readers disagree (" + disagreement + ")");

    // From here on the document is the rebuilt one, which must open cleanly.
    bytes_ = std::move(rebuilt);
    if (!Read(false, &rebuildable).empty()) throw refuse(damage);
}

int PdfDocument::PageCount() const {
    return static_cast<int>(QPDFPageDocumentHelper(*qpdf_).getAllPages().size());
}

bool PdfDocument::IsEncrypted() const {
    return qpdf_->isEncrypted();
}

bool PdfDocument::MayModify() const {
    return !qpdf_->isEncrypted() || qpdf_->ownerPasswordMatched() || qpdf_->allowModifyOther();
}

void PdfDocument::SetStandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions) {
    const char* action = "cannot change the security of";
    if (qpdf_->isEncrypted() && !qpdf_->ownerPasswordMatched()) {
        throw DocumentError::About(action, path_, "the document's owner password is needed");
    }
    std::string id1;
    QPDFObjectHandle id = qpdf_->getTrailer().getKey("/ID");
    if (id.isArray() && id.getArrayNItems() > 0 && id.getArrayItem(0).isString()) {
        id1 = id.getArrayItem(0).getStringValue();
    }
    try {
        security_ = std::make_unique<StandardSecurity>(user, owner, permissions, id1);
    } catch (const std::exception& e) {
        throw DocumentError::About(action, path_, e.what());
    }
}

bool PdfDocument::ResolveRange(int firstPage, int& lastPage, const char* action) const {
    const int count = PageCount();
    // Every page of a document that has none: nothing to do, and no reason to
    // refuse the rest of the job.
    if (firstPage == 0 && lastPage == kLastPage && count == 0) return false;
    if (lastPage == kLastPage) lastPage = count - 1;
    if (firstPage < 0 || lastPage < firstPage || lastPage >= count) {
        throw DocumentError::About(action, path_,
                                   "pages " + std::to_string(firstPage + 1) + " to " + std::to_string(lastPage + 1) +
                                       " are not in the document's " + std::to_string(count) + " pages");
    }
    return true;
}

void PdfDocument::CreateThumbnails(int firstPage, int lastPage, const unsigned char* table, int highIndex) {
    const char* action = "cannot make thumbnails for";
    if (table == nullptr || highIndex < 0 || highIndex > 255) {
        throw DocumentError::About(action, path_, "the colour table is not valid");
    }
    if (!ResolveRange(firstPage, lastPage, action)) return;
    try {
        AddThumbnails(firstPage, lastPage, table, highIndex);
    } catch (const DocumentError&) {
        file_->CheckUnchanged(action);
        throw;
    } catch (const std::exception& e) {
        file_->CheckUnchanged(action);
        throw DocumentError::About(action, path_, DamageText(e));
    }
}

void PdfDocument::AddThumbnails(int firstPage, int lastPage, const unsigned char* table, int highIndex) {
    const char* action = "cannot make thumbnails for";
    if (!renderer_) renderer_ = inMemory_ ? std::make_unique<ThumbnailRenderer>(bytes_.data(), bytes_.size(), path_)
                                       : std::make_unique<ThumbnailRenderer>(file_->DuplicateDescriptor(action), path_);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf_).getAllPages();
    if (renderer_->PageCount() != static_cast<int>(pages.size())) {
        throw DocumentError::About(action, path_, "the page tree is damaged");
    }

    // One colour space for all the thumbnails made by this call.
    QPDFObjectHandle colourSpace = QPDFObjectHandle::newArray();
    colourSpace.appendItem(QPDFObjectHandle::newName("/Indexed"));
    colourSpace.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
    colourSpace.appendItem(QPDFObjectHandle::newInteger(highIndex));
    colourSpace.appendItem(QPDFObjectHandle::newString(
        std::string(reinterpret_cast<const char*>(table), static_cast<size_t>(highIndex + 1) * 3)));
    colourSpace = qpdf_->makeIndirectObject(colourSpace);

    NearestColour colours(table, highIndex);
    for (int i = firstPage; i <= lastPage; ++i) {
        file_->CheckNotOpenedElsewhere(action);
        const Thumbnail thumbnail = renderer_->Render(i, colours);
        Pl_Buffer compressed("thumbnail");
        Pl_Flate flate("thumbnail", &compressed, Pl_Flate::a_deflate);
        flate.write(thumbnail.indices.data(), thumbnail.indices.size());
        flate.finish();

        QPDFObjectHandle image = QPDFObjectHandle::newStream(qpdf_.get());
        image.replaceStreamData(compressed.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
        QPDFObjectHandle dictionary = image.getDict();
        dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(thumbnail.width));
        dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(thumbnail.height));
        dictionary.replaceKey("/ColorSpace", colourSpace);
        dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        pages[static_cast<size_t>(i)].getObjectHandle().replaceKey("/Thumb", image);
    }
}

void PdfDocument::DeleteThumbnails(int firstPage, int lastPage) {
    const char* action = "cannot delete the thumbnails of";
    if (!ResolveRange(firstPage, lastPage, action)) return;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf_).getAllPages();
        for (int i = firstPage; i <= lastPage; ++i) pages[static_cast<size_t>(i)].getObjectHandle().removeKey("/Thumb");
    } catch (const std::exception& e) {
        throw DocumentError::About(action, path_, DamageText(e));
    }
}

void PdfDocument::Save(const std::string& path, bool linearize, SystemCalls& calls) {
    if (!MayModify()) {
        throw DocumentError::About("cannot save", path, "the document's security does not allow changes");
    }
    // The file that was read, when the save goes to it; else whatever the
    // path names now.
    std::unique_ptr<DocumentFile> other;
    const DocumentFile* target = file_.get();
    if (path != path_ && !file_->IsNamedBy(path)) {
        other = DocumentFile::ForSave(path, calls);
        target = other.get();
    }
    SafeFileWriter out(*target, calls);
    try {
        WriterPipeline pipeline(out);
        QPDFWriter writer(*qpdf_);
        writer.setOutputPipeline(&pipeline);
        if (security_) security_->ApplyTo(writer);
        writer.setLinearization(linearize);
        writer.write();
    } catch (const DocumentError&) {
        throw;
    } catch (const std::exception& e) {
        // The streams are read from the file during the write: a file that
        // another program changed meanwhile is refused as changed, not
        // called damaged.
        file_->CheckUnchanged("cannot save");
        throw DocumentError::About("cannot save", path, DamageText(e));
    }
    RefuseRepairs(*qpdf_, "cannot save", path);
    out.Commit();
}

}  // namespace host
