// A growable NUL-terminated byte string. An empty buffer holds no storage:
// a null data() reads as the empty text.
#pragma once

#include <cstdint>

class TextBuffer {
public:
    TextBuffer();
    TextBuffer(const TextBuffer& other);
    TextBuffer& operator=(const TextBuffer& other);
    virtual ~TextBuffer();

    // Makes sure the storage holds at least n bytes, keeping what is stored.
    // On a failed allocation the buffer is left without storage and false returned.
    virtual bool Reserve(int32_t n);
    // Overwrites and releases the storage; the length is left to the caller.
    virtual void Free();
    // The smallest multiple of the grow step that is not less than n.
    virtual int32_t RoundUp(int32_t n);

    // Stores a copy of the first len bytes of text; len -1 takes the whole
    // NUL-terminated text. Storage left is exactly max(len + 1, 10) bytes.
    TextBuffer& Assign(const char* text, int32_t len);

    const char* Data() const { return data; }
    // The text, never null: the empty text when nothing is stored.
    const char* Text() const { return data ? data : ""; }
    int32_t Length() const { return length; }
    int32_t Capacity() const { return capacity; }

private:
    int32_t minCapacity;
    int32_t growStep;
    char* data;
    int32_t capacity;
    int32_t length;
};
