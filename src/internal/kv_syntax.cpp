#include "internal/kv_syntax.hpp"

#include <quoncore/common.h>

#include <cstdio>

#include "internal/raii.hpp"

namespace quon::kv {

int format_reads_back(const char *format, const char *writtenKey, std::string_view key,
                      const char *value, Reader reader) noexcept {
  // Formatted exactly as the writer will write it: the format may quote,
  // pad or decorate the pair, and only the line it makes tells.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  char small[512];
  const int n = std::snprintf(small, sizeof small, format, writtenKey, value);
  if (n < 0) return ERR_BAD_PARAMETER;
  const char *line = small;
  MallocPtr<char> big;
  if (static_cast<size_t>(n) >= sizeof small) {
    big.reset(static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1)));
    if (!big) return ERR_OUT_OF_MEMORY;
    std::snprintf(big.get(), static_cast<size_t>(n) + 1, format, writtenKey, value);
    line = big.get();
  }
#pragma GCC diagnostic pop
  return line_reads_back({line, static_cast<size_t>(n)}, key, value, reader) ? 0
                                                                               : ERR_BAD_PARAMETER;
}

int check_pair(const char *format, const char *key, const char *value, Reader reader) noexcept {
  if (!key_is_writable(key, reader) || has_line_break(value)) return ERR_BAD_PARAMETER;
  return format_reads_back(format, key, key, value, reader);
}

}  // namespace quon::kv
