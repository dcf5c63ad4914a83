/*
 * Checks the name, format and every pair before writing the head, so a bad pair late in the table
 * cannot leave half a section behind.
 */
#include "file/detail/section_writer.hpp"

#include <quoncore/common.h>

#include "file/detail/pair_format.hpp"

namespace quon {

int check_pairs(const SzHash *hash, const char *format, kv::Reader reader) noexcept {
  int e = 0;
  if (hash != nullptr)
    each_pair(*hash, [&](const char *key, const char *value) {
      // The walk passes back only a bool, so the first refusal's code leaves through e.
      e = kv::check_pair(format, key, value, reader);
      return e == 0;
    });
  return e;
}

int check_section(const char *name, const SzHash *hash, const char *format) noexcept {
  if (format == nullptr) format = kDefaultPairFormat;
  if (!pair_format_is_valid(format) || kv::has_line_break(name)) return ERR_BAD_PARAMETER;
  return check_pairs(hash, format, kv::Reader::SectionBody);
}

int put_section(FileRewrite &out, const char *name, const SzHash *hash, const char *format) noexcept {
  if (out.error() != 0) return out.error();  // a failed write comes first
  if (int e = check_section(name, hash, format)) return e;
  // check_section defaulted only its own copy of the pointer.
  if (format == nullptr) format = kDefaultPairFormat;
  // A failed put stops the chain or the walk; out.error() then reports it.
  if (out.put("[") && out.put(name) && out.put_line("]") && hash != nullptr)
    each_pair(*hash, [&](const char *key, const char *value) { return out.put_pair(format, key, value); });
  return out.error();
}

}  // namespace quon
