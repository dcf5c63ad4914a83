// Helpers shared by the container tests.
#pragma once

#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace ctest {

inline SzList *make_list(const std::vector<std::string> &texts, int mode = 0) {
  SzList *l = QLIBCSzListAlloc(0);
  for (const auto &t : texts) EXPECT_GE(QLIBCSzListPush(&l, t.c_str()), 0);
  l->fMode = mode;
  return l;
}

// Every slot points into the pool or is the empty marker, the pool lies
// inside the block, and nFree balances the header, slots and pool.
inline ::testing::AssertionResult list_consistent(const SzList *l) {
  const char *base = reinterpret_cast<const char *>(l);
  const char *end = base + l->nSize;
  if (l->nSize < 512) return ::testing::AssertionFailure() << "nSize " << l->nSize;
  if (l->pszEmpty != end - 1 || *l->pszEmpty != '\0')
    return ::testing::AssertionFailure() << "pszEmpty is not the last byte";
  const char *slotsEnd = reinterpret_cast<const char *>(&l->pszItem[l->nItem]);
  if (l->EndofFree < slotsEnd || l->EndofFree > end)
    return ::testing::AssertionFailure() << "EndofFree outside the block";
  long want = l->nSize - 32L - 8L * l->nItem - (end - l->EndofFree);
  if (l->nFree != want) return ::testing::AssertionFailure() << "nFree " << l->nFree << " want " << want;
  for (int i = 0; i < l->nItem; ++i) {
    const char *p = l->pszItem[i];
    if (p == l->pszEmpty) continue;
    if (p < l->EndofFree || p >= end || std::memchr(p, 0, end - p) == nullptr)
      return ::testing::AssertionFailure() << "slot " << i << " outside the pool";
  }
  return ::testing::AssertionSuccess();
}

// Slots and pool of a table lie where the header says: every text inside the
// pool and terminated there, counts and the next-free pointer balanced.
inline ::testing::AssertionResult hash_consistent(const SzHash *h) {
  const char *base = reinterpret_cast<const char *>(h);
  const char *pool = reinterpret_cast<const char *>(&h->pair[h->nSlot]);
  const char *end = pool + h->nPoolSize;
  if (h->pPoolNext != pool + (h->nPoolSize - h->nPoolFree))
    return ::testing::AssertionFailure() << "pPoolNext does not match nPoolFree";
  int occupied = 0;
  for (int i = 0; i < h->nSlot; ++i) {
    for (const char *p : {h->pair[i].pszKey, h->pair[i].pszValue}) {
      if (p == nullptr) continue;
      if (p < pool || p >= end || std::memchr(p, 0, end - p) == nullptr)
        return ::testing::AssertionFailure() << "slot " << i << " text outside the pool of block " << (const void *)base;
    }
    if (h->pair[i].pszKey != nullptr && h->pair[i].pszValue == nullptr)
      return ::testing::AssertionFailure() << "slot " << i << " has a key without a value";
    occupied += h->pair[i].pszKey != nullptr;
  }
  if (occupied != h->nPair) return ::testing::AssertionFailure() << "nPair " << h->nPair << " occupied " << occupied;
  return ::testing::AssertionSuccess();
}

// A NUL-terminated text of more than 2 GiB that costs 1 MiB of memory: one
// shared-memory page run mapped again and again at consecutive addresses.
class HugeText {
 public:
  static constexpr size_t kChunk = 1 << 20;
  explicit HugeText(size_t chunks = 2049) : size_(chunks * kChunk + kChunk) {
    int fd = memfd_create("huge-text", 0);
    if (fd < 0 || ftruncate(fd, kChunk) != 0) return;
    void *page = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    std::memset(page, 'a', kChunk);
    munmap(page, kChunk);
    void *area = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) {
      close(fd);
      return;
    }
    base_ = static_cast<char *>(area);
    for (size_t i = 0; i < chunks; ++i)
      mmap(base_ + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    // The last chunk is private zeroes: the terminating NUL.
    mmap(base_ + chunks * kChunk, kChunk, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    close(fd);
  }
  ~HugeText() {
    if (base_) munmap(base_, size_);
  }
  const char *c_str() const { return base_; }

 private:
  size_t size_;
  char *base_ = nullptr;
};

}  // namespace ctest
