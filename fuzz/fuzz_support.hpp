// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quon_fuzz {

// An anonymous in-memory file holding `data`, reachable by path
// ("/proc/self/fd/N"), so file parsers are fuzzed without touching the disk.
class MemFile {
 public:
  MemFile(const uint8_t *data, size_t size);
  ~MemFile();
  MemFile(const MemFile &) = delete;
  MemFile &operator=(const MemFile &) = delete;
  const char *path() const { return path_.c_str(); }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Splits the input at the first NUL byte (or at `cut` bytes when there is
// none): a short argument (a key, a pattern) and the rest (the text).
struct Split {
  std::string head;
  std::string tail;
};
Split split(const uint8_t *data, size_t size, size_t cut = 16);

}  // namespace quon_fuzz
