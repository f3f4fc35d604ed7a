/*
 * Serves a stream's bytes from a block in memory and goes to the file when that block is used up.
 * Readers take bytes from next_ up to end_; once the two meet, Fill reads on at offset_. Resets
 * and seeks set offset_ and blockPos_ together and empty the block, so stale bytes are not served.
 */
#include "BufferedFileStream.h"

#include <goo/gfile.h>

#include <algorithm>
#include <cstring>

namespace host {

BufferedFileStream::BufferedFileStream(GooFile* file, Goffset start, bool limited, Goffset size, Object&& dictionary)
    : BaseStream(std::move(dictionary), size),
      file_(file),
      start_(start),
      limited_(limited),
      offset_(start),
      blockPos_(start) {}

BufferedFileStream::~BufferedFileStream() { close(); }

BaseStream* BufferedFileStream::copy() { return new BufferedFileStream(file_, start_, limited_, length, dict.copy()); }

Stream* BufferedFileStream::makeSubStream(Goffset start, bool limited, Goffset size, Object&& dictionary) {
    return new BufferedFileStream(file_, start, limited, size, std::move(dictionary));
}

void BufferedFileStream::Empty() { next_ = end_ = block_.get(); }

void BufferedFileStream::reset() {
    savedOffset_ = offset_;
    saved_ = true;
    offset_ = blockPos_ = start_;
    Empty();
}

void BufferedFileStream::close() {
    if (!saved_) return;
    offset_ = savedOffset_;
    saved_ = false;
}

bool BufferedFileStream::Fill() {
    // Must run before Empty, which loses the block's length; after a seek it adds 0.
    blockPos_ += end_ - block_.get();  // past the block read last
    if (!block_) block_.reset(new char[kBlockSize]);
    Empty();
    if (limited_ && blockPos_ >= start_ + length) return false;
    // Blocks fall on multiples of their size, as FileStream's do.
    Goffset n = kBlockSize - blockPos_ % kBlockSize;
    // At offset 40000, n is 25536, which ends the block at 65536; a limited part with 100 bytes
    // left asks for just 100.
    if (limited_) n = std::min(n, start_ + length - blockPos_);
    const int got = file_->read(block_.get(), static_cast<int>(n), offset_);
    if (got <= 0) return false;
    offset_ += got;
    end_ = block_.get() + got;
    return true;
}

int BufferedFileStream::getChars(int count, unsigned char* to) {
    int copied = 0;
    while (copied < count) {
        if (next_ >= end_ && !Fill()) break;
        // A request larger than the rest of the block is served in parts, with a Fill between
        // them.
        const int part = std::min(count - copied, static_cast<int>(end_ - next_));
        std::memcpy(to + copied, next_, static_cast<size_t>(part));
        next_ += part;
        copied += part;
    }
    return copied;
}

void BufferedFileStream::setPos(Goffset pos, int dir) {
    if (dir >= 0) {
        offset_ = blockPos_ = pos;
    } else {
        const Goffset size = file_->size();
        // Here pos counts back from the end of the whole file: with size 1000, 200 gives 800 and
        // 5000 gives 0.
        offset_ = blockPos_ = size - std::min(pos, size);
    }
    Empty();
}

void BufferedFileStream::moveStart(Goffset delta) {
    // length stays as it is, so the end of a limited part moves by delta too.
    start_ += delta;
    offset_ = blockPos_ = start_;
    Empty();
}

}  // namespace host
