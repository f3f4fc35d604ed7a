#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DocumentError.h"
#include "DocumentFile.h"
#include "SystemCalls.h"

class QPDF;

namespace host {

class StandardSecurity;
class ThumbnailRenderer;

// One PDF document, opened from a regular file, changed in memory and saved
// in full. Every operation throws DocumentError on failure.
class PdfDocument {
public:
    // The document's last page, as a page range's end.
    static constexpr int kLastPage = -2;

    // Opens a regular file (anything else is refused at once, without
    // blocking). Only the empty password is tried. A document whose structure
    // is damaged is rebuilt by qpdf, and kept only when Poppler's reading of
    // the original agrees with the rebuilt document (RebuildCheck); the job
    // then works on the rebuilt document, held in memory. The file stays open
    // and locked until the document is destroyed.
    // calls: the system call that takes the file's write lease.
    static std::unique_ptr<PdfDocument> Open(const std::string& path,
                                             SystemCalls& calls = SystemCalls::Real());
    ~PdfDocument();

    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    const std::string& Path() const { return path_; }
    int PageCount() const;
    bool IsEncrypted() const;

    // The Standard handler, AES-256, with the permission word written to /P
    // as given; an empty owner password becomes a random one. Takes effect at
    // Save. An encrypted document needs its owner's rights for this.
    void SetStandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions);

    // Pages count from 0; lastPage may be kLastPage. The table holds
    // highIndex + 1 RGB entries of an indexed DeviceRGB colour space.
    void CreateThumbnails(int firstPage, int lastPage, const unsigned char* table, int highIndex);
    void DeleteThumbnails(int firstPage, int lastPage);

    // Writes the whole document (linearized on request) over path, safely:
    // on failure the file at path is left as it was. Saved under the path it
    // was opened from, it replaces exactly the file that was read, and only
    // when no other program changed it meanwhile.
    void Save(const std::string& path, bool linearize, SystemCalls& calls = SystemCalls::Real());

private:
    PdfDocument(const std::string& path, std::unique_ptr<DocumentFile> file);
    void Load();
    // Reads the document into qpdf_ (with qpdf's reconstruction of a damaged
    // structure when recover): "" when it opened cleanly, else what is
    // wrong, and whether a rebuild may get over it.
    std::string Read(bool recover, bool* rebuildable);
    // Rebuilds a document that did not open cleanly for damage; throws
    // DocumentError with damage when that fails or does not check.
    void Rebuild(const std::string& damage);
    void AddThumbnails(int firstPage, int lastPage, const unsigned char* table, int highIndex);
    // Checks a page range and resolves kLastPage; false when the range is
    // every page of a document without pages.
    bool ResolveRange(int firstPage, int& lastPage, const char* action) const;
    bool MayModify() const;

    std::string path_;
    std::unique_ptr<DocumentFile> file_;  // the file read, held until the close
    std::string bytes_;      // a small file as read, or the rebuilt document; qpdf and Poppler read it in place
    bool inMemory_ = false;  // else they read the file through its descriptor
    std::unique_ptr<QPDF> qpdf_;
    std::unique_ptr<StandardSecurity> security_;
    std::unique_ptr<ThumbnailRenderer> renderer_;
};

}  // namespace host
