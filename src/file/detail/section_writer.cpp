#include "file/detail/section_writer.hpp"

#include <quoncore/common.h>

#include "file/detail/pair_format.hpp"

namespace quon {

int put_section(FileRewrite &out, const char *name, const SzHash *hash, const char *format) noexcept {
  if (out.error() != 0) return out.error();  // a failed write comes first
  if (format == nullptr) format = kDefaultPairFormat;
  if (!pair_format_is_valid(format)) return ERR_BAD_PARAMETER;
  if (out.put("[") && out.put(name) && out.put_line("]") && hash != nullptr)
    each_pair(*hash, [&](const char *key, const char *value) { return out.put_pair(format, key, value); });
  return out.error();
}

}  // namespace quon
