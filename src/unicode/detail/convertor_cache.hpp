// The per-process converter cache: one slot per code-page id, filled once by
// the first request (lock-free: racing openers agree on one converter), and
// exclusive use of a cached converter for one conversion at a time.
#pragma once

#include <quoncore/unicode.h>
#include <unicode/ucnv.h>

namespace quon::uni {

// The converter name a code-page id stands for ("UTF-8", "quon_win_greek",
// ...); NULL above 41.
const char *convertor_name(unsigned id) noexcept;
// The usual name of the page an id converts ("windows-1253", "macintosh");
// NULL above 41.
const char *charset_name(unsigned id) noexcept;
// The id of a converter name (with or without "quon_") or a usual page name,
// letter case ignored (QUONCodePageId); -1 when unknown.
int code_page_by_name(const char *name) noexcept;

// The cached converter of id (below QUON_CODEPAGE_COUNT), opened on first
// use; NULL when it cannot be opened (the slot stays empty).
UConverter *cached_convertor(unsigned id) noexcept;

// One conversion's exclusive use of the cached converter of an id: the
// cached one itself when no other conversion holds it, otherwise a private
// clone, so concurrent conversions never share conversion state and never
// wait for each other.
class ConvertorLease {
 public:
  ConvertorLease(unsigned id, UConverter *shared) noexcept;
  ~ConvertorLease();
  ConvertorLease(const ConvertorLease &) = delete;
  ConvertorLease &operator=(const ConvertorLease &) = delete;
  // NULL when a clone was needed and could not be made (out of memory).
  UConverter *get() const noexcept { return conv_; }

 private:
  unsigned id_;
  UConverter *conv_ = nullptr;
  bool cloned_ = false;
};

// Code-page bytes (len bytes, or NUL-terminated with len -1) to UTF-16 in
// a buffer of cap units through the cached converter of id: 0 or the ERR_*
// code.
template <class Buf>
int codepage_to_utf16(unsigned id, UConverter *shared, const char *src, int32_t len, int32_t cap,
                      Buf &out, int32_t *units) noexcept {
  if (!out.reserve(static_cast<size_t>(cap))) return ERR_OUT_OF_MEMORY;
  ConvertorLease lease(id, shared);
  if (lease.get() == nullptr) return ERR_OUT_OF_MEMORY;
  UErrorCode st = U_ZERO_ERROR;
  *units = ucnv_toUChars(lease.get(), out.data(), cap, src, len, &st);
  return U_FAILURE(st) ? ERR_UNICODE : 0;
}

}  // namespace quon::uni
