// Owning holders of the library's own containers inside a unit. Operations
// that may move a container take the address of the variable: addr().
#pragma once

#include <quoncore/container.h>

namespace quon {

template <class T, void (*Free)(T *)>
class OwnedBlock {
 public:
  explicit OwnedBlock(T *p = nullptr) noexcept : p_(p) {}
  OwnedBlock(const OwnedBlock &) = delete;
  OwnedBlock &operator=(const OwnedBlock &) = delete;
  ~OwnedBlock() {
    if (p_ != nullptr) Free(p_);
  }
  T *get() const noexcept { return p_; }
  void reset(T *p = nullptr) noexcept {
    if (p_ != nullptr) Free(p_);
    p_ = p;
  }
  T *release() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  T **addr() noexcept { return &p_; }
  T *operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T *p_;
};

using UniqueHash = OwnedBlock<SzHash, QLIBCSzHashFree>;
using UniqueList = OwnedBlock<SzList, QLIBCSzListFree>;
using UniqueHashSet = OwnedBlock<SzHashSet, QLIBCSzHashSetFree>;

}  // namespace quon
