// Test support shared by every test program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quon_test {

// Syslog lines the library wrote since the last clear(), fully formatted.
// Every test program captures them (nothing reaches the real log).
std::vector<std::string> log_lines();
void clear_log();
// Whether some captured line contains `needle`.
bool log_contains(std::string_view needle);

// Fixture files. Paths are absolute; the sandbox gives a fresh /tmp, /etc
// overlay, /etc.defaults and /run/zuzurar per test program.
void write_file(const std::string &path, std::string_view content);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// Bytes as upper-case hexadecimal without separators ("FFFE4100"), for
// comparing binary results in messages that show them.
std::string hex(std::string_view bytes);

// A fresh directory under /tmp, removed with its contents at scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace quon_test
