#pragma once

#include <Object.h>
#include <Stream.h>

#include <memory>

class GooFile;

namespace host {

// Poppler's stream over a file, as its FileStream, but read in blocks of
// kBlockSize where FileStream reads 256 bytes a call: a page's image of a
// megabyte took four thousand reads. Each stream (the document's and every
// object's part of it) has its own block, made at its first read.
class BufferedFileStream : public BaseStream {
public:
    static constexpr int kBlockSize = 32 * 1024;

    // The part of file from start, size bytes long when limited, else to
    // the file's end. The file must outlive the stream.
    BufferedFileStream(GooFile* file, Goffset start, bool limited, Goffset size, Object&& dictionary);
    ~BufferedFileStream() override;

    BaseStream* copy() override;
    Stream* makeSubStream(Goffset start, bool limited, Goffset size, Object&& dictionary) override;
    StreamKind getKind() const override { return strFile; }
    void reset() override;
    void close() override;
    int getChar() override { return (next_ >= end_ && !Fill()) ? EOF : (*next_++ & 0xff); }
    int lookChar() override { return (next_ >= end_ && !Fill()) ? EOF : (*next_ & 0xff); }
    Goffset getPos() override { return blockPos_ + (next_ - block_.get()); }
    void setPos(Goffset pos, int dir = 0) override;
    Goffset getStart() override { return start_; }
    void moveStart(Goffset delta) override;
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool hasGetChars() override { return true; }
    int getChars(int count, unsigned char* to) override;
    // Reads the block after the one read last; false at the end.
    bool Fill();
    void Empty();

    GooFile* file_;
    Goffset start_;
    bool limited_;
    Goffset offset_;  // where the next read starts
    std::unique_ptr<char[]> block_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    Goffset blockPos_;  // the file offset of block_[0]
    Goffset savedOffset_ = 0;
    bool saved_ = false;
};

}  // namespace host
