// A growable heap buffer: grows with realloc, keeps its contents, freed on
// scope exit. Growth that fails leaves the buffer as it was, so callers
// report ERR_OUT_OF_MEMORY and nothing is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quon {

template <class T>
class HeapBuf {
 public:
  HeapBuf() noexcept = default;
  HeapBuf(const HeapBuf &) = delete;
  HeapBuf &operator=(const HeapBuf &) = delete;
  ~HeapBuf() { std::free(data_); }

  // Room for at least n elements, the contents kept. False when memory
  // runs out.
  bool reserve(size_t n) noexcept {
    if (n <= cap_) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    T *p = static_cast<T *>(std::realloc(data_, n * sizeof(T)));
    if (p == nullptr) return false;
    data_ = p;
    cap_ = n;
    return true;
  }
  T *data() noexcept { return data_; }
  const T *data() const noexcept { return data_; }
  size_t capacity() const noexcept { return cap_; }
  // Hands the block to the caller (to free), leaving the buffer empty.
  T *release() noexcept {
    T *p = data_;
    data_ = nullptr;
    cap_ = 0;
    return p;
  }

 private:
  T *data_ = nullptr;
  size_t cap_ = 0;
};

}  // namespace quon
