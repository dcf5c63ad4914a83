// Node handling shared by the linked-list units.
#pragma once

#include <quoncore/container.h>
#include <quoncore/error.h>

#include "internal/outcome.hpp"

namespace quon::dlist {

// A node about to be linked in, holding the caller's data or the list's copy
// of it. Unless released, the destructor frees the node and the copy (not
// the caller's data): an insertion that fails after this point leaves
// nothing behind.
class NewNode {
 public:
  // `handOver`: once a copy is made, the caller's data is released through
  // pfnFree at once (the prepend contract).
  NewNode(DList *list, void *data, bool handOver) noexcept : list_(list) {
    node_ = QLIBCDListNodeAlloc();
    if (node_ == nullptr) return;
    if (list->pfnCopy == nullptr) {
      node_->pData = data;
      return;
    }
    void *copy = list->pfnCopy(data);
    if (copy == nullptr) {
      QLIBCDListNodeFree(node_);
      node_ = nullptr;
      return;
    }
    node_->pData = copy;
    copied_ = true;
    if (handOver) list->pfnFree(data);
  }
  NewNode(const NewNode &) = delete;
  NewNode &operator=(const NewNode &) = delete;
  ~NewNode() {
    if (node_ == nullptr) return;
    if (copied_) list_->pfnFree(node_->pData);
    QLIBCDListNodeFree(node_);
  }
  bool ready() const noexcept { return node_ != nullptr; }
  DListNode *get() const noexcept { return node_; }
  void release() noexcept { node_ = nullptr; }

 private:
  DList *list_;
  DListNode *node_ = nullptr;
  bool copied_ = false;
};

// Links a new node for pData in at the head or the tail. An outcome: 0,
// ERR_BAD_PARAMETER when the list holds a count without ends (the new node
// and copy then go again), or kRecorded when the node or the copy cannot be
// had (the node allocator's code stands; a failed copy records nothing).
inline int insert(DList *list, void *data, bool atHead) noexcept {
  NewNode n(list, data, atHead);
  if (!n.ready()) return kRecorded;
  DListNode *node = n.get();
  if (list->nCount == 0) {
    node->pPrev = node->pNext = nullptr;
    list->pHead = list->pTail = node;
  } else if (list->pHead == nullptr || list->pTail == nullptr) {
    return ERR_BAD_PARAMETER;
  } else if (atHead) {
    node->pPrev = nullptr;
    node->pNext = list->pHead;
    list->pHead->pPrev = node;
    list->pHead = node;
  } else {
    node->pNext = nullptr;
    node->pPrev = list->pTail;
    list->pTail->pNext = node;
    list->pTail = node;
  }
  n.release();
  ++list->nCount;
  return 0;
}

// Unlinks a node taken to belong to the list, frees it and returns its data.
inline void *unlink(DList *list, DListNode *node) noexcept {
  if (list->pHead == node) list->pHead = node->pNext;
  if (list->pTail == node) list->pTail = node->pPrev;
  if (node->pPrev != nullptr) node->pPrev->pNext = node->pNext;
  if (node->pNext != nullptr) node->pNext->pPrev = node->pPrev;
  void *data = node->pData;
  QLIBCDListNodeFree(node);
  --list->nCount;
  return data;
}

}  // namespace quon::dlist
