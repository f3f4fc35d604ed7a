#pragma once

#include <cstddef>
#include <qpdf/InputSource.hh>
#include <string>
#include <vector>

namespace host {

// qpdf's input over an open file descriptor, read with pread into a buffer of
// its own. The position is kept here, so seek and tell cost nothing and the
// descriptor's own offset is never moved; the many small reads of the
// tokenizer are served from the buffer, and a read at least as large as the
// buffer goes to the caller's memory directly. The file ends, for this source,
// at the size it had when it was opened: a file that grows meanwhile shows
// its old end, one that shrinks reads short. The descriptor is not owned and
// must outlive the source.
class QPDF_DLL_CLASS DescriptorInputSource : public InputSource {
public:
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    // name is what qpdf's messages call the file.
    DescriptorInputSource(int fd, qpdf_offset_t size, const std::string& name,
                          size_t bufferSize = kDefaultBufferSize);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    // Makes the buffer hold the file from position_ on; false at the end.
    bool Fill();
    // Reads up to length bytes at offset, fewer only at the file's end.
    size_t ReadAt(char* to, size_t length, qpdf_offset_t offset);
    void StopAtEnd();

    int fd_;
    qpdf_offset_t size_;
    std::string name_;
    qpdf_offset_t position_ = 0;
    std::vector<char> buffer_;
    qpdf_offset_t bufferStart_ = 0;  // the file offset of buffer_[0]
    size_t bufferUsed_ = 0;          // bytes of the file in buffer_
};

}  // namespace host
