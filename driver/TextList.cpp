/*
 * Owns its nodes from Append to Clear, which the destructor runs too.
 */
#include "TextList.h"

#include <new>

TextList::TextList() : itemCleanup(nullptr), head(nullptr), tail(nullptr), count(0) {}

TextList::~TextList() { Clear(); }

bool TextList::Append(const char* text) {
    TextListNode* node = new (std::nothrow) TextListNode;
    if (!node) return false;
    node->item.Assign(text, -1);
    // Assign reports no failure, so a non-empty text stored with length 0 is the only sign of one;
    // a null or empty text rightly gives an empty item.
    if (text && text[0] != '\0' && node->item.Length() == 0) {
        // The copy of the text could not be allocated.
        delete node;
        return false;
    }
    node->prev = tail;
    node->next = nullptr;
    if (tail) tail->next = node;
    if (!head) head = node;
    tail = node;
    ++count;
    return true;
}

void TextList::Clear() {
    TextListNode* node = head;
    while (node) {
        TextListNode* next = node->next;
        if (itemCleanup) itemCleanup(&node->item);
        delete node;
        node = next;
    }
    head = nullptr;
    tail = nullptr;
    count = 0;
}
