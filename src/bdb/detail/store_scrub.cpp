#include "bdb/detail/store_scrub.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/detail/btree_page.hpp"
#include "bdb/detail/db185.h"
#include "bdb/detail/store_file.hpp"
#include "internal/raii.hpp"

namespace quon::store {
namespace {

using namespace btree_page;
constexpr uint32_t kMaxEntries = (kMaxPage - kHeader) / 2;

enum Role : unsigned char { kUnseen, kTree, kChain, kFree, kKeep };

struct Ref {
  uint32_t pg, len;
};

struct Span {
  uint32_t off, end;
};

class Scrubber {
 public:
  Scrubber(unsigned char *b, size_t size, unsigned char *dirty) : b_(b), size_(size), dirty_(dirty) {}

  bool run() noexcept {
    psize_ = btree_page_size(b_, size_);
    if (psize_ == 0) return true;
    uint32_t magic;
    std::memcpy(&magic, b_, 4);
    swap_ = magic != BTREEMAGIC;
    n_ = static_cast<uint32_t>(size_ / psize_);
    // Chains are walked for as many pages as their lengths need; past a few
    // passes over the file nothing is scrubbed.
    budget_ = static_cast<uint64_t>(n_) * 32 + 64;
    role_.reset(static_cast<unsigned char *>(std::calloc(n_, 1)));
    used_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    stack_.reset(static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * n_)));
    stamp_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    spans_.reset(static_cast<Span *>(std::malloc(sizeof(Span) * kMaxEntries)));
    if (!role_ || !used_ || !stack_ || !stamp_ || !spans_) return false;
    role_[0] = kKeep;
    if (!tree()) return false;
    free_list(u32(12));
    for (size_t i = 0; i < refCount_ && !gaveUp_; ++i) chain(refs_.get()[i]);
    if (gaveUp_) return true;
    if (!metaRead_) zero(0, kMetaSize, psize_);
    for (uint32_t pg = 1; pg < n_; ++pg) scrub_page(pg);
    return true;
  }

 private:
  uint32_t u32(size_t at) const noexcept { return load32(b_ + at, swap_); }
  uint32_t u16(size_t at) const noexcept { return load16(b_ + at, swap_); }
  size_t page(uint32_t pg) const noexcept { return static_cast<size_t>(pg) * psize_; }
  uint32_t type(uint32_t pg) const noexcept { return u32(page(pg) + 12) & kTypeMask; }

  // Zeroes bytes [from, to) of page pg, marking it changed only when a byte
  // was not zero already.
  void zero(uint32_t pg, uint32_t from, uint32_t to) noexcept {
    if (from >= to) return;
    unsigned char *p = b_ + page(pg) + from;
    const size_t n = to - from;
    if (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0) return;
    std::memset(p, 0, n);
    if (dirty_ != nullptr) dirty_[pg] = 1;
  }

  // A page's free-space bounds, if its header is one the engine could have
  // written: lower after the header and before upper, upper inside the page.
  bool bounds(uint32_t pg, uint32_t &lower, uint32_t &upper) const noexcept {
    const size_t base = page(pg);
    lower = u16(base + 16);
    upper = u16(base + 18);
    // 65,536-byte pages: an empty page's upper bound is stored as 0.
    if (upper == 0 && psize_ == kMaxPage) upper = kMaxPage;
    return lower >= kHeader && lower <= upper && upper <= psize_ && ((lower - kHeader) & 1) == 0;
  }

  // The entries of a tree page as byte spans, unpadded: false if any entry
  // is not wholly inside the page past its free space. For an internal page
  // its children and for both its overflow references are noted when
  // `follow` is set.
  bool entries(uint32_t pg, uint32_t lower, uint32_t upper, uint32_t &count, bool follow) noexcept {
    const size_t base = page(pg);
    const uint32_t t = type(pg);
    count = (lower - kHeader) / 2;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t off = u16(base + kHeader + 2 * i);
      if (off < upper || static_cast<uint64_t>(off) + kEntryHead > psize_) return false;
      const size_t e = base + off;
      const uint32_t flags = b_[e + 8];
      const uint64_t ksize = u32(e);
      const uint64_t len = kEntryHead + ksize + (t == kLeaf ? u32(e + 4) : 0);
      if (off + ((len + 3) & ~uint64_t{3}) > psize_) return false;
      uint64_t end = off + len;
      if (swap_) {
        // The engine swaps a long key's or value's reference where it
        // expects it, which can be past the entry's end.
        uint64_t reach = 0;
        if (t == kInternal && (flags & kBigKey)) reach = 17;
        if (t == kLeaf && (flags & kBigKey)) reach = 17;
        if (t == kLeaf && (flags & kBigData)) reach = (flags & kBigKey) ? 25 : 21;
        end = std::max(end, std::min<uint64_t>(off + reach, psize_));
      }
      spans_[i] = {off, static_cast<uint32_t>(end)};
      if (!follow) continue;
      if ((flags & kBigKey) && ksize >= kOverflowRef && !note_ref(e + kEntryHead)) return false;
      if (t == kInternal) {
        const uint32_t child = u32(e + 4);
        if (child < 2 || child >= n_ || top_ >= n_) return false;
        stack_[top_++] = child;
      } else if ((flags & kBigData) && u32(e + 4) >= kOverflowRef && !note_ref(e + kEntryHead + ksize)) {
        return false;
      }
    }
    return true;
  }

  bool note_ref(size_t at) noexcept {
    if (refCount_ == refCap_) {
      const size_t cap = refCap_ ? refCap_ * 2 : 256;
      Ref *grown = static_cast<Ref *>(std::realloc(refs_.get(), cap * sizeof(Ref)));
      if (grown == nullptr) {
        noMemory_ = true;
        return false;
      }
      (void)refs_.release();
      refs_.reset(grown);
      refCap_ = cap;
    }
    refs_.get()[refCount_++] = {u32(at), u32(at + 4)};
    return true;
  }

  // The tree from the root down; a page reached twice, or one that does not
  // parse, keeps its bytes and its children are not followed from it.
  bool tree() noexcept {
    stack_[top_++] = 1;
    while (top_ > 0) {
      const uint32_t pg = stack_[--top_];
      if (role_[pg] != kUnseen) {
        role_[pg] = kKeep;
        continue;
      }
      role_[pg] = kKeep;
      const uint32_t t = type(pg);
      uint32_t lower, upper, count;
      if (u32(page(pg)) != pg || (t != kInternal && t != kLeaf) || !bounds(pg, lower, upper)) continue;
      const uint32_t mark = top_;
      const size_t refMark = refCount_;
      if (!entries(pg, lower, upper, count, true)) {
        top_ = mark;
        refCount_ = refMark;
        if (noMemory_) return false;
        continue;
      }
      role_[pg] = kTree;
    }
    return true;
  }

  // Pages given back: the engine rewrites all of one but its header before
  // it uses it again.
  void free_list(uint32_t pg) noexcept {
    for (uint32_t steps = 0; pg != 0 && steps < n_; ++steps) {
      if (pg < 2 || pg >= n_) return;
      if (role_[pg] != kUnseen) {
        role_[pg] = kKeep;
        return;
      }
      role_[pg] = kFree;
      pg = u32(page(pg) + 8);
    }
  }

  // A chain of overflow pages holding len bytes: each page but the last is
  // full, the last holds the rest. The engine reads a chain by following the
  // next-page links without looking at the pages, so every page a chain
  // reaches is read as data: it is walked once to see that it is whole (each
  // page an overflow page under its own number, no page twice) before any
  // page of it is given a role, and a chain that is not whole keeps every
  // byte of every page it reaches, whatever else refers to them.
  void chain(const Ref &r) noexcept {
    const uint32_t perPage = psize_ - kHeader;
    if (r.len == 0) return;
    const uint64_t need = (static_cast<uint64_t>(r.len) + perPage - 1) / perPage;
    // Past n_ pages a walk only meets pages again.
    const uint64_t steps = std::min<uint64_t>(need, n_);
    if (steps > budget_) {
      // Pages of a chain not walked could be scrubbed as something else.
      gaveUp_ = true;
      return;
    }
    budget_ -= steps;
    const uint32_t walk = ++walks_;
    bool whole = need <= n_;
    uint32_t p = r.pg;
    uint64_t reached = 0;
    for (; reached < steps && p < n_ && stamp_[p] != walk; ++reached) {
      stamp_[p] = walk;
      if (p < 2 || type(p) != kOverflow || u32(page(p)) != p) whole = false;
      p = u32(page(p) + 8);
    }
    if (reached < need) whole = false;
    if (!whole) {
      p = r.pg;
      for (uint64_t i = 0; i < reached; ++i) {
        role_[p] = kKeep;
        if (p == 0) metaRead_ = true;
        p = u32(page(p) + 8);
      }
      return;
    }
    p = r.pg;
    uint32_t left = r.len;
    for (uint64_t i = 0; i < need; ++i) {
      const uint32_t here = left < perPage ? left : perPage;
      if (role_[p] == kUnseen) {
        role_[p] = kChain;
        used_[p] = here;
      } else if (role_[p] != kChain || used_[p] != here) {
        role_[p] = kKeep;
      }
      left -= here;
      p = u32(page(p) + 8);
    }
  }

  // Zeroes a tree page's free space and whatever its entries leave between
  // them and after them (their padding); the header and offsets stay.
  void scrub_entries(uint32_t pg) noexcept {
    uint32_t lower, upper, count;
    if (!bounds(pg, lower, upper) || !entries(pg, lower, upper, count, false)) return;
    Span *s = spans_.get();
    std::sort(s, s + count, [](const Span &a, const Span &b) { return a.off < b.off; });
    uint32_t at = lower;
    for (uint32_t i = 0; i < count; ++i) {
      zero(pg, at, s[i].off);
      at = std::max(at, s[i].end);
    }
    zero(pg, at, psize_);
  }

  void scrub_page(uint32_t pg) noexcept {
    switch (role_[pg]) {
      case kTree:
        scrub_entries(pg);
        return;
      case kChain:
        zero(pg, kHeader + used_[pg], psize_);
        return;
      case kFree: {
        // In the machine's byte order nothing reads a free page past its
        // header. In the other one the engine swaps a free tree page's
        // entries as it reads the page: they stay like a tree page's.
        const uint32_t t = type(pg);
        if (!swap_ || (t != kInternal && t != kLeaf))
          zero(pg, kHeader, psize_);
        else
          scrub_entries(pg);
        return;
      }
      default:
        return;
    }
  }

  unsigned char *b_;
  size_t size_;
  unsigned char *dirty_;
  bool swap_ = false, noMemory_ = false, gaveUp_ = false, metaRead_ = false;
  uint32_t psize_ = 0, n_ = 0, top_ = 0, walks_ = 0;
  uint64_t budget_ = 0;
  MallocPtr<unsigned char[]> role_;
  MallocPtr<uint32_t[]> used_, stack_, stamp_;
  MallocPtr<Span[]> spans_;
  MallocPtr<Ref> refs_;
  size_t refCount_ = 0, refCap_ = 0;
};

}  // namespace

size_t btree_page_size(const unsigned char *b, size_t size) noexcept {
  if (size < kMetaSize) return 0;
  uint32_t magic, version, psize;
  std::memcpy(&magic, b, 4);
  std::memcpy(&version, b + 4, 4);
  std::memcpy(&psize, b + 8, 4);
  if (magic != BTREEMAGIC) {
    if (__builtin_bswap32(magic) != BTREEMAGIC) return 0;
    version = __builtin_bswap32(version);
    psize = __builtin_bswap32(psize);
  }
  if (version != BTREEVERSION || psize < kMinPage || psize > kMaxPage || (psize & 1) != 0) return 0;
  if (size / psize < 2 || size / psize > UINT32_MAX) return 0;
  return psize;
}

bool scrub_btree(unsigned char *bytes, size_t size, unsigned char *dirty) noexcept {
  const size_t psize = btree_page_size(bytes, size);
  if (psize == 0) return true;
  // Worked out on the side and applied only once every page's role is
  // known: a failure part way changes nothing.
  return Scrubber(bytes, size, dirty).run();
}

void scrub_copy(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  const size_t size = static_cast<size_t>(st.st_size);
  MallocPtr<unsigned char> bytes;
  if (read_whole(fd, size, bytes) != 0) return;
  const size_t psize = btree_page_size(bytes.get(), size);
  if (psize == 0) return;
  const size_t pages = size / psize;
  MallocPtr<unsigned char[]> dirty(static_cast<unsigned char *>(std::calloc(pages, 1)));
  if (!dirty || !scrub_btree(bytes.get(), size, dirty.get())) return;
  // Runs of changed pages, each in one write. A write that fails or stops
  // short leaves each byte either as it was or zeroed: both are valid.
  for (size_t pg = 0; pg < pages;) {
    if (!dirty[pg]) {
      ++pg;
      continue;
    }
    size_t end = pg;
    while (end < pages && dirty[end]) ++end;
    const size_t from = pg * psize, len = (end - pg) * psize;
    size_t done = 0;
    while (done < len) {
      const ssize_t w = ::pwrite(fd, bytes.get() + from + done, len - done, static_cast<off_t>(from + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
    pg = end;
  }
}

}  // namespace quon::store
