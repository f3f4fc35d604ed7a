/*
 * Reads a file descriptor for qpdf at a position kept in the object. read and findAndSkipNextEOL
 * advance that position and get buffered bytes through Fill, which reloads the buffer when the
 * position lies outside it. Fill and large reads both go through ReadAt, the one place that
 * touches the descriptor. seek and unreadCh only move the position, so the buffer can still serve
 * a nearby read afterwards.
 */
#include "DescriptorInputSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "DocumentError.h"

namespace host {

namespace {

bool IsEndOfLine(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// At least one byte of buffer lets Fill make progress even when bufferSize is 0.
DescriptorInputSource::DescriptorInputSource(int fd, qpdf_offset_t size, const std::string& name,
                                             size_t bufferSize)
    : fd_(fd), size_(size), name_(name), buffer_(std::max<size_t>(bufferSize, 1)) {}

void DescriptorInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t to = offset;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            to += position_;
            break;
        case SEEK_END:
            to += size_;
            break;
        default:
            throw std::logic_error("seek in " + name_ + ": unknown origin");
    }
    // Checked before position_ changes. A position beyond the end is accepted; a later read that
    // gets nothing brings it back.
    if (to < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
    position_ = to;
}

// The character is not stored: the next read takes it from the file's bytes again.
void DescriptorInputSource::unreadCh(char) {
    if (position_ == 0) throw std::logic_error(name_ + ": unread at the start of the file");
    --position_;
}

size_t DescriptorInputSource::ReadAt(char* to, size_t length, qpdf_offset_t offset) {
    if (offset >= size_) return 0;
    // Cut to the size given at opening: at offset 90 of 100, a request for 20 becomes 10.
    length = static_cast<size_t>(std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), size_ - offset));
    size_t used = 0;
    while (used < length) {
        const ssize_t got =
            ::pread(fd_, to + used, length - used, static_cast<off_t>(offset) + static_cast<off_t>(used));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw std::runtime_error("cannot read " + name_ + " (" + DocumentError::ReasonFromErrno(errno) +
                                     ")");
        if (got == 0) break;  // shorter than it was
        used += static_cast<size_t>(got);
    }
    return used;
}

bool DescriptorInputSource::Fill() {
    const qpdf_offset_t end = bufferStart_ + static_cast<qpdf_offset_t>(bufferUsed_);
    if (position_ >= bufferStart_ && position_ < end) return true;
    bufferStart_ = position_;
    bufferUsed_ = ReadAt(buffer_.data(), buffer_.size(), position_);
    return bufferUsed_ > 0;
}

size_t DescriptorInputSource::read(char* to, size_t length) {
    last_offset = position_;
    size_t copied = 0;
    // A read this large leaves the buffer's window alone. If it falls short, the loop below asks
    // once more and ends when Fill finds nothing.
    if (length >= buffer_.size()) {
        copied = ReadAt(to, length, position_);
        position_ += static_cast<qpdf_offset_t>(copied);
    }
    while (copied < length && Fill()) {
        const size_t at = static_cast<size_t>(position_ - bufferStart_);
        const size_t part = std::min(length - copied, bufferUsed_ - at);
        std::memcpy(to + copied, buffer_.data() + at, part);
        copied += part;
        position_ += static_cast<qpdf_offset_t>(part);
    }
    // A short read needs no correction, since its position already stands where its bytes ended.
    if (copied == 0 && length > 0) StopAtEnd();
    return copied;
}

// Nothing more to read: as qpdf's own sources do, the position goes back
// from beyond the end to the end.
void DescriptorInputSource::StopAtEnd() {
    // With size 100, position 120 becomes 100; one within the file stays.
    position_ = std::min(position_, size_);
    last_offset = position_;
}

// The offset of the next CR or LF, with the position after the run of CRs and
// LFs it begins; where reading ended, and the position there, when there is none.
qpdf_offset_t DescriptorInputSource::findAndSkipNextEOL() {
    // Kept across refills, because the run of line ends may cross the buffer's edge.
    bool found = false;
    qpdf_offset_t result = 0;
    while (Fill()) {
        const char* start = buffer_.data() + (position_ - bufferStart_);
        const char* end = buffer_.data() + bufferUsed_;
        const char* p = start;
        if (!found) {
            while (p < end && !IsEndOfLine(*p)) ++p;
            if (p < end) {
                found = true;
                result = position_ + (p - start);
            }
        }
        while (p < end && IsEndOfLine(*p)) ++p;
        position_ += p - start;
        // For "ab", CR, LF, LF, "c" read from 0, result is 2 and the position 5. When the run
        // touches the buffer's edge (p == end), the next window may continue it, so the loop goes
        // on.
        if (found && p < end) return result;
    }
    if (found) return result;
    StopAtEnd();
    return position_;
}

}  // namespace host
