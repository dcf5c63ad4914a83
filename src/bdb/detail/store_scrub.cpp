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
// Pages are read and written a run at a time, through one buffer this big.
constexpr size_t kRunBytes = 256 * 1024;

enum Role : unsigned char { kUnseen, kTree, kChain, kFree, kKeep };

struct Ref {
  uint32_t pg, len;
};

struct Span {
  uint32_t off, end;
};

// What placing a page needs of it, learnt in the one pass over the file.
struct PageInfo {
  uint32_t pgno, next, type;
  // One past the offset of the page's last byte that is not zero (0: none).
  uint32_t lastUsed;
  // Its children and overflow references, when its entries parse.
  uint32_t firstChild, children, firstRef, refs;
  bool entriesOk;  // a tree page's bounds and entries, wholly inside the page
  bool followOk;   // and every child and reference one the scrub can follow
  bool gapsDirty;  // a byte its entries leave unused is not zero
};

// A file's bytes: in memory, or read and written through a descriptor a
// run of pages at a time.
class Pages {
 public:
  explicit Pages(unsigned char *bytes) noexcept : bytes_(bytes) {}
  Pages(int fd, unsigned char *buf, size_t cap) noexcept : fd_(fd), buf_(buf), cap_(cap) {}

  // At most this many bytes per load (all of them in memory).
  size_t capacity() const noexcept { return bytes_ != nullptr ? SIZE_MAX : cap_; }

  // Bytes [from, from + n); nullptr when they cannot be read.
  unsigned char *load(size_t from, size_t n) noexcept {
    if (bytes_ != nullptr) return bytes_ + from;
    for (size_t done = 0; done < n;) {
      const ssize_t r = ::pread(fd_, buf_ + done, n - done, static_cast<off_t>(from + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return nullptr;
      done += static_cast<size_t>(r);
    }
    return buf_;
  }

  // Writes back the bytes of the last load. A write that fails or stops
  // short leaves each byte either as it was or zeroed: both are valid.
  bool store(size_t from, size_t n) noexcept {
    if (bytes_ != nullptr) return true;
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(fd_, buf_ + done, n - done, static_cast<off_t>(from + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

 private:
  unsigned char *bytes_ = nullptr;
  int fd_ = -1;
  unsigned char *buf_ = nullptr;
  size_t cap_ = 0;
};

// Works out every page's role from what one pass over the file learnt of
// it, then rewrites only the pages that hold a byte to zero.
class Scrubber {
 public:
  Scrubber(Pages &pages, size_t size, uint32_t psize, bool swap) noexcept
      : pages_(pages), swap_(swap), psize_(psize), n_(static_cast<uint32_t>(size / psize)) {}

  // false: no memory to work with (nothing changed).
  bool run() noexcept {
    // Chains are walked for as many pages as their lengths need; past a few
    // passes over the file nothing is scrubbed.
    budget_ = static_cast<uint64_t>(n_) * 32 + 64;
    role_.reset(static_cast<unsigned char *>(std::calloc(n_, 1)));
    used_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    stack_.reset(static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * n_)));
    stamp_.reset(static_cast<uint32_t *>(std::calloc(n_, sizeof(uint32_t))));
    info_.reset(static_cast<PageInfo *>(std::calloc(n_, sizeof(PageInfo))));
    spans_.reset(static_cast<Span *>(std::malloc(sizeof(Span) * kMaxEntries)));
    if (!role_ || !used_ || !stack_ || !stamp_ || !info_ || !spans_) return false;
    const int learnt = learn();
    if (learnt <= 0) return learnt == 0;  // unreadable: leave it as it is
    role_[0] = kKeep;
    tree();
    free_list(freeHead_);
    for (uint32_t pg = 1; pg < n_ && !gaveUp_; ++pg) {
      if (role_[pg] != kTree) continue;
      const PageInfo &i = info_[pg];
      for (uint32_t r = 0; r < i.refs && !gaveUp_; ++r) chain(refs_.get()[i.firstRef + r]);
    }
    if (!gaveUp_) apply();
    return true;
  }

 private:
  uint32_t u32(const unsigned char *p) const noexcept { return load32(p, swap_); }
  uint32_t u16(const unsigned char *p) const noexcept { return load16(p, swap_); }
  size_t offset(uint32_t pg) const noexcept { return static_cast<size_t>(pg) * psize_; }
  size_t run_pages() const noexcept {
    const size_t cap = pages_.capacity();
    return cap / psize_ > n_ ? n_ : cap / psize_;
  }

  // The pass over the file, a run of pages at a time. 1: learnt; 0: a read
  // failed; -1: out of memory.
  int learn() noexcept {
    const size_t run = run_pages();
    for (uint32_t pg = 0; pg < n_;) {
      const uint32_t k = static_cast<uint32_t>(run < n_ - pg ? run : n_ - pg);
      const unsigned char *p = pages_.load(offset(pg), static_cast<size_t>(k) * psize_);
      if (p == nullptr) return 0;
      for (uint32_t i = 0; i < k; ++i)
        if (!learn_page(pg + i, p + static_cast<size_t>(i) * psize_)) return -1;
      pg += k;
    }
    return 1;
  }

  bool learn_page(uint32_t pg, const unsigned char *p) noexcept {
    PageInfo &i = info_[pg];
    i.pgno = u32(p);
    i.next = u32(p + 8);
    i.type = u32(p + 12) & kTypeMask;
    uint32_t last = psize_;
    while (last > 0 && p[last - 1] == 0) --last;
    i.lastUsed = last;
    if (pg == 0) {
      freeHead_ = u32(p + 12);
      return true;
    }
    if (i.type != kInternal && i.type != kLeaf) return true;
    uint32_t lower, upper, count;
    if (!bounds(p, lower, upper)) return true;
    i.firstChild = childCount_;
    i.firstRef = refCount_;
    bool follow = true;
    if (!entries(p, i.type, lower, upper, count, &follow)) {
      childCount_ = i.firstChild;
      refCount_ = i.firstRef;
      return !noMemory_;
    }
    i.entriesOk = true;
    i.followOk = follow;
    i.children = childCount_ - i.firstChild;
    i.refs = refCount_ - i.firstRef;
    if (!follow) {
      childCount_ = i.firstChild;
      refCount_ = i.firstRef;
      i.children = i.refs = 0;
    }
    i.gapsDirty = scrub_gaps(const_cast<unsigned char *>(p), lower, count, false);
    return true;
  }

  // A page's free-space bounds, if its header is one the engine could have
  // written: lower after the header and before upper, upper inside the page.
  bool bounds(const unsigned char *p, uint32_t &lower, uint32_t &upper) const noexcept {
    lower = u16(p + 16);
    upper = u16(p + 18);
    // 65,536-byte pages: an empty page's upper bound is stored as 0.
    if (upper == 0 && psize_ == kMaxPage) upper = kMaxPage;
    return lower >= kHeader && lower <= upper && upper <= psize_ && ((lower - kHeader) & 1) == 0;
  }

  // The entries of a tree page as byte spans, unpadded: false if any entry
  // is not wholly inside the page past its free space. When `follow` is
  // given, an internal page's children and both kinds' overflow references
  // are noted, and *follow turns false if one is not usable.
  bool entries(const unsigned char *p, uint32_t t, uint32_t lower, uint32_t upper, uint32_t &count,
               bool *follow) noexcept {
    count = (lower - kHeader) / 2;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t off = u16(p + kHeader + 2 * i);
      if (off < upper || static_cast<uint64_t>(off) + kEntryHead > psize_) return false;
      const unsigned char *e = p + off;
      const uint32_t flags = e[8];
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
      if (follow == nullptr || !*follow) continue;
      if ((flags & kBigKey) && ksize >= kOverflowRef && !note_ref(e + kEntryHead)) *follow = false;
      if (t == kInternal) {
        const uint32_t child = u32(e + 4);
        if (child < 2 || child >= n_ || !note_child(child)) *follow = false;
      } else if ((flags & kBigData) && u32(e + 4) >= kOverflowRef && !note_ref(e + kEntryHead + ksize)) {
        *follow = false;
      }
      if (noMemory_) return false;
    }
    return true;
  }

  template <class T>
  bool append(MallocPtr<T> &arr, size_t &count, size_t &cap, const T &v) noexcept {
    if (count == cap) {
      const size_t grown = cap ? cap * 2 : 256;
      T *bigger = static_cast<T *>(std::realloc(arr.get(), grown * sizeof(T)));
      if (bigger == nullptr) {
        noMemory_ = true;
        return false;
      }
      (void)arr.release();
      arr.reset(bigger);
      cap = grown;
    }
    arr.get()[count++] = v;
    return true;
  }
  bool note_ref(const unsigned char *at) noexcept {
    return append(refs_, refCount_, refCap_, Ref{u32(at), u32(at + 4)});
  }
  bool note_child(uint32_t child) noexcept { return append(children_, childCount_, childCap_, child); }

  // The tree from the root down; a page reached twice, or one that does not
  // parse, keeps its bytes and its children are not followed from it.
  void tree() noexcept {
    stack_[top_++] = 1;
    while (top_ > 0) {
      const uint32_t pg = stack_[--top_];
      if (role_[pg] != kUnseen) {
        role_[pg] = kKeep;
        continue;
      }
      role_[pg] = kKeep;
      const PageInfo &i = info_[pg];
      if (i.pgno != pg || !i.entriesOk || !i.followOk || i.children > n_ - top_) continue;
      for (uint32_t c = 0; c < i.children; ++c) stack_[top_++] = children_.get()[i.firstChild + c];
      role_[pg] = kTree;
    }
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
      pg = info_[pg].next;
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
      if (p < 2 || info_[p].type != kOverflow || info_[p].pgno != p) whole = false;
      p = info_[p].next;
    }
    if (reached < need) whole = false;
    if (!whole) {
      p = r.pg;
      for (uint64_t i = 0; i < reached; ++i) {
        role_[p] = kKeep;
        if (p == 0) metaRead_ = true;
        p = info_[p].next;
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
      p = info_[p].next;
    }
  }

  // Where the bytes to zero of each role begin; 0: the page keeps its bytes.
  // Tree pages (and a free tree page in the other byte order) zero the gaps
  // their entries leave, told by kGaps.
  static constexpr uint32_t kGaps = UINT32_MAX;
  uint32_t zero_from(uint32_t pg) const noexcept {
    if (pg == 0) return metaRead_ ? 0 : kMetaSize;
    switch (role_[pg]) {
      case kTree:
        return kGaps;
      case kChain:
        return kHeader + used_[pg];
      case kFree: {
        // In the machine's byte order nothing reads a free page past its
        // header. In the other one the engine swaps a free tree page's
        // entries as it reads the page: they stay like a tree page's.
        const uint32_t t = info_[pg].type;
        return !swap_ || (t != kInternal && t != kLeaf) ? kHeader : kGaps;
      }
      default:
        return 0;
    }
  }
  bool needs_zeroing(uint32_t pg) const noexcept {
    const uint32_t from = zero_from(pg);
    if (from == kGaps) return info_[pg].entriesOk && info_[pg].gapsDirty;
    return from != 0 && info_[pg].lastUsed > from;
  }

  // Zeroes bytes [from, to) of a page (or only tells, when !write, whether
  // one of them is not zero): true when one was not.
  static bool zero(unsigned char *p, uint32_t from, uint32_t to, bool write) noexcept {
    if (from >= to) return false;
    if (p[from] == 0 && std::memcmp(p + from, p + from + 1, to - from - 1) == 0) return false;
    if (write) std::memset(p + from, 0, to - from);
    return true;
  }

  // The free space of a tree page and whatever its entries (the first
  // `count` spans) leave between them and after them (their padding); the
  // header and offsets stay.
  bool scrub_gaps(unsigned char *p, uint32_t lower, uint32_t count, bool write) noexcept {
    Span *s = spans_.get();
    std::sort(s, s + count, [](const Span &a, const Span &b) { return a.off < b.off; });
    uint32_t at = lower;
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
      changed |= zero(p, at, s[i].off, write);
      if (changed && !write) return true;
      at = std::max(at, s[i].end);
    }
    return zero(p, at, psize_, write) || changed;
  }

  bool scrub_page(uint32_t pg, unsigned char *p) noexcept {
    const uint32_t from = zero_from(pg);
    if (from != kGaps) return zero(p, from, psize_, true);
    uint32_t lower, upper, count;
    if (!bounds(p, lower, upper) || !entries(p, info_[pg].type, lower, upper, count, nullptr)) return false;
    return scrub_gaps(p, lower, count, true);
  }

  // Rewrites the runs of pages that hold a byte to zero; the rest of the
  // file is neither read again nor written.
  void apply() noexcept {
    const size_t run = run_pages();
    for (uint32_t pg = 0; pg < n_;) {
      if (!needs_zeroing(pg)) {
        ++pg;
        continue;
      }
      uint32_t end = pg + 1;
      while (end < n_ && end - pg < run && needs_zeroing(end)) ++end;
      const size_t from = offset(pg), len = static_cast<size_t>(end - pg) * psize_;
      unsigned char *p = pages_.load(from, len);
      if (p == nullptr) return;
      for (uint32_t i = pg; i < end; ++i) scrub_page(i, p + offset(i - pg));
      if (!pages_.store(from, len)) return;
      pg = end;
    }
  }

  Pages &pages_;
  bool swap_, noMemory_ = false, gaveUp_ = false, metaRead_ = false;
  uint32_t psize_, n_, top_ = 0, walks_ = 0, freeHead_ = 0;
  uint64_t budget_ = 0;
  MallocPtr<unsigned char[]> role_;
  MallocPtr<uint32_t[]> used_, stack_, stamp_;
  MallocPtr<PageInfo[]> info_;
  MallocPtr<Span[]> spans_;
  MallocPtr<Ref> refs_;
  MallocPtr<uint32_t> children_;
  size_t refCount_ = 0, refCap_ = 0, childCount_ = 0, childCap_ = 0;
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

bool scrub_btree(unsigned char *bytes, size_t size) noexcept {
  const size_t psize = btree_page_size(bytes, size);
  if (psize == 0) return true;
  uint32_t magic;
  std::memcpy(&magic, bytes, 4);
  Pages pages(bytes);
  return Scrubber(pages, size, static_cast<uint32_t>(psize), magic != BTREEMAGIC).run();
}

void scrub_copy(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kMetaSize)) return;
  const size_t size = static_cast<size_t>(st.st_size);
  unsigned char meta[kMetaSize];
  Pages head(fd, meta, sizeof meta);
  if (head.load(0, sizeof meta) == nullptr) return;
  const size_t psize = btree_page_size(meta, size);
  if (psize == 0) return;
  uint32_t magic;
  std::memcpy(&magic, meta, 4);
  // One run buffer, never the whole file: the copy is read once, in order,
  // and only pages holding bytes to zero are read again and written.
  const size_t run = std::max(psize, kRunBytes / psize * psize);
  MallocPtr<unsigned char> buf(static_cast<unsigned char *>(std::malloc(run)));
  if (!buf) return;
  Pages pages(fd, buf.get(), run);
  (void)Scrubber(pages, size, static_cast<uint32_t>(psize), magic != BTREEMAGIC).run();
}

}  // namespace quon::store
