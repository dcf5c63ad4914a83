// Test support shared by every test program.
#pragma once

#include <quoncore/container.h>

#include <chrono>
#include <initializer_list>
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

// Writes a whole file, or compares a file's whole contents, without
// allocating: for fixtures touched inside an operation whose allocations a
// test counts or fails.
bool write_file_noalloc(const char *path, std::string_view content);
bool file_holds_noalloc(const char *path, std::string_view want);

// Line n (from 1) of a file of the source tree (a path relative to its
// root); empty past the end.
std::string source_line(const std::string &relative, int n);
// The number of the only line of a source file holding `text`: 0 when no
// line holds it, -1 when several do (the text does not name one line).
int line_holding(const std::string &relative, std::string_view text);

// Clears the calling thread's error state.
void clear_err();
// The recorded error as "code unit" ("0x0200 hash_allocator"; "-" for no unit).
std::string recorded();

// A list holding these texts (in a block of at least 512 bytes), for the
// caller to free with QLIBCSzListFree.
SzList *list_of(std::initializer_list<const char *> texts);
// A list's items in slot order; an empty slot reads as `empty`.
std::vector<std::string> items(const SzList *l, std::string_view empty = "");

// Seconds that f() takes, by the monotonic clock.
template <class F>
double seconds_of(F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Bytes as upper-case hexadecimal without separators ("FFFE4100"), for
// comparing binary results in messages that show them.
std::string hex(std::string_view bytes);

// The positive integer in environment variable `name`, else `fallback`:
// the rounds of a long-running test, kept modest by default and raised by
// hand for a longer run (QUON_STORE_KILLS=2000 ...).
int count_from_env(const char *name, int fallback);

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

// From now on this process (and what it forks) gets `error` from every
// openat whose flags hold all of `flags`, as from a kernel or file system
// that refuses such opens. For a forked child of a test.
bool fail_openat_with(unsigned flags, int error);
// From now on every write (write, writev, pwrite64) of this process to a
// descriptor above standard error gets `error`, as from a full disk
// (ENOSPC) or quota (EDQUOT); the test's own output still goes out. For a
// forked child of a test.
bool fail_writes_with(int error);

}  // namespace quon_test
