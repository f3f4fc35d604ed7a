#include "TextBuffer.h"

#include <cstring>
#include <new>

#include "WipeMemory.h"

TextBuffer::TextBuffer() : minCapacity(10), growStep(100), data(nullptr), capacity(0), length(0) {}

TextBuffer::TextBuffer(const TextBuffer& other) : TextBuffer() { Assign(other.data, other.length); }

TextBuffer& TextBuffer::operator=(const TextBuffer& other) {
    // Assign frees before it copies, so assigning a buffer to itself would lose the text.
    if (this != &other) Assign(other.data, other.length);
    return *this;
}

TextBuffer::~TextBuffer() {
    Free();
    length = 0;
}

bool TextBuffer::Reserve(int32_t n) {
    if (n <= capacity) return true;
    if (data) {
        int32_t rounded = RoundUp(n);
        char* grown = rounded > 0 ? new (std::nothrow) char[static_cast<size_t>(rounded)] : nullptr;
        if (!grown) {
            Free();
            return false;
        }
        std::memcpy(grown, data, static_cast<size_t>(capacity));
        Free();
        data = grown;
        capacity = rounded;
        return true;
    }
    int32_t size = n > minCapacity ? n : minCapacity;
    data = new (std::nothrow) char[static_cast<size_t>(size)];
    if (!data) {
        Free();
        return false;
    }
    capacity = size;
    return true;
}

void TextBuffer::Free() {
    // Some texts are passwords: nothing of them is left in freed memory.
    if (data) WipeMemory(data, static_cast<size_t>(capacity));
    delete[] data;
    data = nullptr;
    capacity = 0;
}

int32_t TextBuffer::RoundUp(int32_t n) {
    int64_t steps = (static_cast<int64_t>(n) + growStep - 1) / growStep;
    int64_t rounded = steps * growStep;
    // A size that cannot be represented is no size at all: the allocation fails.
    return rounded > INT32_MAX ? -1 : static_cast<int32_t>(rounded);
}

TextBuffer& TextBuffer::Assign(const char* text, int32_t len) {
    if (len == -1) {
        size_t whole = text ? std::strlen(text) : 0;
        len = whole >= static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(whole);
    }
    Free();
    length = 0;
    if (text && len > 0 && Reserve(len + 1)) {
        std::memcpy(data, text, static_cast<size_t>(len));
        data[len] = '\0';
        length = len;
    }
    return *this;
}
