#include "bdb/detail/btree_check.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bdb/detail/btree_page.hpp"
#include "bdb/detail/db185.h"
#include "internal/raii.hpp"

namespace quon::store {
namespace {

using namespace btree_page;
constexpr uint32_t kNoDups = 0x20, kMetaFlags = kNoDups;

enum Kind : unsigned char { kUnseen, kTree, kChain, kFree };

class Checker {
 public:
  Checker(const unsigned char *b, size_t size) : b_(b), size_(size) {}

  BtreeVerdict run(bool &ok) noexcept {
    ok = true;
    if (size_ == 0) return BtreeVerdict::kEmpty;
    if (size_ < kMetaSize) return BtreeVerdict::kBadFormat;
    uint32_t magic;
    std::memcpy(&magic, b_, 4);
    if (magic != BTREEMAGIC) {
      swap_ = true;
      if (__builtin_bswap32(magic) != BTREEMAGIC) return BtreeVerdict::kBadFormat;
    }
    if (swap_ && !to_native(ok)) return BtreeVerdict::kBadFormat;
    if (u32(4) != BTREEVERSION) return BtreeVerdict::kBadFormat;
    psize_ = u32(8);
    if (psize_ < kMinPage || psize_ > kMaxPage || (psize_ & 1) != 0) return BtreeVerdict::kBadFormat;
    if ((u32(20) & ~kMetaFlags) != 0) return BtreeVerdict::kBadFormat;
    // The engine sees only whole pages; the root is page 1.
    const size_t pages = size_ / psize_;
    if (pages < 2 || pages > UINT32_MAX) return BtreeVerdict::kBadFormat;
    n_ = static_cast<uint32_t>(pages);
    // A chain is followed for as many pages as its length needs; a file that
    // makes the walks cost more than a few passes over it is not one the
    // engine wrote.
    budget_ = static_cast<uint64_t>(n_) * 32 + 64;

    if (!poisoned_) poisoned_.reset(static_cast<unsigned char *>(std::calloc(n_, 1)));
    kind_.reset(static_cast<unsigned char *>(std::calloc(n_, 1)));
    stamp_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    chainLen_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    stack_.reset(static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * n_)));
    leaves_.reset(static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * n_)));
    if (!poisoned_ || !kind_ || !stamp_ || !chainLen_ || !stack_ || !leaves_) {
      ok = false;
      return BtreeVerdict::kBadFormat;
    }
    if (!tree() || !leaf_chain() || !free_list(u32(12))) return BtreeVerdict::kBadFormat;
    return BtreeVerdict::kSound;
  }

 private:
  uint32_t u32(size_t at) const noexcept { return load32(b_ + at, swap_); }
  uint32_t u16(size_t at) const noexcept { return load16(b_ + at, swap_); }
  size_t page(uint32_t pg) const noexcept { return static_cast<size_t>(pg) * psize_; }

  // A file in the other byte order is swapped by the engine page by page as
  // it reads each one, in place and trusting the page's own bounds. The
  // check works on what the engine then sees: every page swapped the same
  // way into a copy, a page whose swapping would leave the page marked so
  // that reaching it fails the file.
  static void swap32(unsigned char *p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
  }
  static void swap16(unsigned char *p) noexcept {
    uint16_t v;
    std::memcpy(&v, p, 2);
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
  }
  // Swaps the 4 bytes at `at` of a page of `ps` bytes; false if they are
  // not all inside it.
  static bool swap_in(unsigned char *pg, size_t at, uint32_t ps) noexcept {
    if (at + 4 > ps) return false;
    swap32(pg + at);
    return true;
  }
  static bool page_in(unsigned char *pg, uint32_t ps) noexcept {
    for (size_t at = 0; at < 16; at += 4) swap32(pg + at);
    swap16(pg + 16);
    swap16(pg + 18);
    uint32_t flags, lower16;
    std::memcpy(&flags, pg + 12, 4);
    uint16_t lower;
    std::memcpy(&lower, pg + 16, 2);
    lower16 = lower;
    const uint32_t t = flags & kTypeMask;
    if (t != kInternal && t != kLeaf) return true;
    // The engine's index count wraps like its 16-bit arithmetic does.
    const uint32_t top = static_cast<uint16_t>((lower16 - kHeader) / 2);
    for (uint32_t i = 0; i < top; ++i) {
      const size_t li = kHeader + 2 * static_cast<size_t>(i);
      if (li + 2 > ps) return false;
      swap16(pg + li);
      uint16_t off;
      std::memcpy(&off, pg + li, 2);
      size_t p = off;
      if (!swap_in(pg, p, ps) || !swap_in(pg, p + 4, ps) || p + 9 > ps) return false;
      const unsigned char f = pg[p + 8];
      if (t == kInternal) {
        if ((f & kBigKey) && (!swap_in(pg, p + 9, ps) || !swap_in(pg, p + 13, ps))) return false;
        continue;
      }
      if (f & (kBigKey | kBigData)) {
        p += 9;
        if (f & kBigKey) {
          if (!swap_in(pg, p, ps) || !swap_in(pg, p + 4, ps)) return false;
          p += 4;
        }
        // Where the engine looks for a long value's reference, whether or
        // not that is where the entry keeps it.
        if (f & kBigData) {
          p += 4;
          if (!swap_in(pg, p, ps) || !swap_in(pg, p + 4, ps)) return false;
        }
      }
    }
    return true;
  }
  bool to_native(bool &ok) noexcept {
    if (size_ < kMetaSize) return false;
    native_.reset(static_cast<unsigned char *>(std::malloc(size_)));
    if (!native_) {
      ok = false;
      return false;
    }
    unsigned char *c = native_.get();
    std::memcpy(c, b_, size_);
    for (size_t at = 0; at < kMetaSize; at += 4) swap32(c + at);
    b_ = c;
    swap_ = false;
    uint32_t ps;
    std::memcpy(&ps, c + 8, 4);
    if (ps < kMinPage || ps > kMaxPage || (ps & 1) != 0) return false;
    const size_t pages = size_ / ps;
    if (pages < 2 || pages > UINT32_MAX) return false;
    poisoned_.reset(static_cast<unsigned char *>(std::calloc(pages, 1)));
    if (!poisoned_) {
      ok = false;
      return false;
    }
    for (size_t pg = 1; pg < pages; ++pg)
      if (!page_in(c + pg * ps, ps)) poisoned_[pg] = 1;
    return true;
  }
  uint32_t type(uint32_t pg) const noexcept { return u32(page(pg) + 12) & kTypeMask; }
  uint32_t prev(uint32_t pg) const noexcept { return u32(page(pg) + 4); }
  uint32_t next(uint32_t pg) const noexcept { return u32(page(pg) + 8); }

  // A chain of overflow pages holding len bytes, starting at pg: every page
  // of it inside the file, an overflow page, and no page twice.
  bool chain(uint32_t pg, uint32_t len) noexcept {
    if (len == 0) return false;
    const uint32_t perPage = psize_ - kHeader;
    const uint32_t need = static_cast<uint32_t>((static_cast<uint64_t>(len) + perPage - 1) / perPage);
    if (pg < 2 || pg >= n_) return false;
    // A long key copied up into internal pages shares its leaf's chain.
    if (kind_[pg] == kChain && chainLen_[pg] >= need) return true;
    const uint32_t walk = ++walks_;
    uint32_t p = pg;
    for (uint32_t i = 0; i < need; ++i) {
      if (p < 2 || p >= n_ || budget_ == 0) return false;
      --budget_;
      if (kind_[p] != kUnseen && kind_[p] != kChain) return false;
      if (stamp_[p] == walk || poisoned_[p] || type(p) != kOverflow) return false;
      stamp_[p] = walk;
      kind_[p] = kChain;
      p = next(p);
    }
    chainLen_[pg] = need;
    return true;
  }

  bool overflow_ref(size_t at) noexcept { return chain(u32(at), u32(at + 4)); }

  // One page of the tree: its header, each entry inside the page, and the
  // children of an internal page pushed right to left so that they are taken
  // left to right.
  bool tree_page(uint32_t pg, uint32_t &top) noexcept {
    const size_t base = page(pg);
    if (poisoned_[pg] || u32(base) != pg) return false;
    const uint32_t t = type(pg);
    if (t != kInternal && t != kLeaf) return false;
    const uint32_t lower = u16(base + 16);
    uint32_t upper = u16(base + 18);
    // 65,536-byte pages: an empty page's upper bound is stored as 0.
    if (upper == 0 && psize_ == kMaxPage) upper = kMaxPage;
    if (lower < kHeader || lower > upper || upper > psize_ || ((lower - kHeader) & 1) != 0) return false;
    const uint32_t entries = (lower - kHeader) / 2;
    if (t == kInternal) {
      // The engine descends through an internal page's first entry even when
      // it has none; it never leaves one empty.
      if (entries == 0 || prev(pg) >= n_ || next(pg) >= n_) return false;
      if (top + entries > n_) return false;  // more children than pages
    } else {
      // A cursor stepping onto an empty leaf reads an entry that is not
      // there; the engine removes every leaf that empties but the root.
      if (entries == 0 && pg != 1) return false;
      if (leafCount_ >= n_) return false;
      leaves_[leafCount_++] = pg;
    }
    // Entries never share a byte: the engine moves them by their sizes when
    // it deletes one, and the page's free space is what they leave.
    // One bit per byte of the page, claimed a 64-bit word at a time: a bit
    // at a time, the claims cost more than the rest of the check together.
    std::memset(used_, 0, sizeof(uint64_t) * ((psize_ + 63) / 64));
    auto claim = [&](uint32_t off, uint64_t len) {
      // Entries take whole 4-byte steps, as the engine sizes them.
      len = (len + 3) & ~uint64_t{3};
      if (off + len > psize_) return false;
      const uint32_t end = off + static_cast<uint32_t>(len);
      for (uint32_t at = off; at < end;) {
        const uint32_t bit = at & 63, n = end - at < 64 - bit ? end - at : 64 - bit;
        const uint64_t mask = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << bit;
        uint64_t &word = used_[at >> 6];
        if (word & mask) return false;
        word |= mask;
        at += n;
      }
      return true;
    };
    for (uint32_t i = entries; i-- > 0;) {
      const uint32_t off = u16(base + kHeader + 2 * i);
      if (off < upper || static_cast<uint64_t>(off) + kEntryHead > psize_) return false;
      const size_t e = base + off;
      const uint32_t flags = b_[e + 8];
      if (t == kInternal) {
        const uint32_t ksize = u32(e);
        const uint32_t child = u32(e + 4);
        if (!claim(off, static_cast<uint64_t>(kEntryHead) + ksize)) return false;
        if ((flags & kBigKey) && (ksize < kOverflowRef || !overflow_ref(e + kEntryHead))) return false;
        if (child < 2 || child >= n_ || kind_[child] != kUnseen) return false;
        kind_[child] = kTree;
        stack_[top++] = child;
      } else {
        const uint32_t ksize = u32(e), dsize = u32(e + 4);
        if (!claim(off, static_cast<uint64_t>(kEntryHead) + ksize + dsize)) return false;
        if ((flags & kBigKey) && (ksize < kOverflowRef || !overflow_ref(e + kEntryHead))) return false;
        if ((flags & kBigData) && (dsize < kOverflowRef || !overflow_ref(e + kEntryHead + ksize)))
          return false;
      }
    }
    return true;
  }

  bool tree() noexcept {
    uint32_t top = 0;
    kind_[1] = kTree;
    stack_[top++] = 1;
    while (top > 0) {
      const uint32_t pg = stack_[--top];
      if (!tree_page(pg, top)) return false;
    }
    return true;
  }

  // The cursor walks the leaves by their sibling links: they must list the
  // tree's leaves in the tree's order, both ways, and end at both sides.
  bool leaf_chain() const noexcept {
    if (leafCount_ == 0) return false;
    if (prev(leaves_[0]) != 0 || next(leaves_[leafCount_ - 1]) != 0) return false;
    for (uint32_t i = 0; i + 1 < leafCount_; ++i)
      if (next(leaves_[i]) != leaves_[i + 1] || prev(leaves_[i + 1]) != leaves_[i]) return false;
    return true;
  }

  // Pages given back: a writer takes them again, so none may be in use.
  bool free_list(uint32_t pg) noexcept {
    for (uint32_t steps = 0; pg != 0; ++steps) {
      if (pg < 2 || pg >= n_ || steps >= n_ || kind_[pg] != kUnseen || poisoned_[pg]) return false;
      kind_[pg] = kFree;
      pg = next(pg);
    }
    return true;
  }

  const unsigned char *b_;
  size_t size_;
  bool swap_ = false;
  uint32_t psize_ = 0, n_ = 0;
  uint64_t budget_ = 0;
  uint32_t walks_ = 0, leafCount_ = 0;
  MallocPtr<unsigned char[]> native_, poisoned_, kind_;
  uint64_t used_[kMaxPage / 64];
  MallocPtr<uint32_t[]> stamp_, chainLen_, stack_, leaves_;
};

}  // namespace

BtreeVerdict check_btree(const unsigned char *bytes, size_t size, bool &ok) noexcept {
  return Checker(bytes, size).run(ok);
}

}  // namespace quon::store
