// A doubly linked list of TextBuffer items, appended at the tail and cleared
// all at once; iteration yields the items in the order they were appended.
#pragma once

#include <cstdint>

#include "TextBuffer.h"

class TextListNode {
public:
    TextListNode() : prev(nullptr), next(nullptr) {}
    TextListNode(const TextListNode&) = delete;
    TextListNode& operator=(const TextListNode&) = delete;
    virtual ~TextListNode() = default;

    TextBuffer item;
    TextListNode* prev;
    TextListNode* next;
};

class TextList {
public:
    using ItemCleanup = void (*)(TextBuffer* item);

    class Iterator {
    public:
        explicit Iterator(TextListNode* node = nullptr) : node_(node) {}
        TextBuffer& operator*() const { return node_->item; }
        TextBuffer* operator->() const { return &node_->item; }
        Iterator& operator++() {
            if (node_) node_ = node_->next;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }
        bool operator!=(const Iterator& other) const { return node_ != other.node_; }
        TextListNode* Node() const { return node_; }

    private:
        TextListNode* node_;
    };

    TextList();
    TextList(const TextList&) = delete;
    TextList& operator=(const TextList&) = delete;
    virtual ~TextList();

    // Adds a copy of text at the tail. Returns false, leaving the list as it
    // was, when the node cannot be allocated.
    bool Append(const char* text);
    // Destroys every node (calling itemCleanup on its item first) and empties the list.
    void Clear();

    Iterator Begin() const { return Iterator(head); }
    Iterator End() const { return Iterator(nullptr); }
    int32_t Count() const { return count; }
    void SetItemCleanup(ItemCleanup cleanup) { itemCleanup = cleanup; }

private:
    ItemCleanup itemCleanup;
    TextListNode* head;
    TextListNode* tail;
    int32_t count;
};
