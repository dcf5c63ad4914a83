// The kernel's lock list (/proc/locks) as the lock-holder log reads it: the
// reader takes the whole file, the line parser never reads or writes out of
// bounds and accepts exactly the lines whose fields hold a pid and a
// device:inode where the list puts them (a "->" in the second field marks a
// waiting request and is skipped), and the list walk yields those records.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "file/detail/proc_locks.hpp"
#include "fuzz_support.hpp"
#include "internal/raii.hpp"

namespace {

// The line's fields split at blanks, the way the list is printed.
std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The record the line's fields give, found without the parser: the pid in
// the fifth field and the device:inode in the sixth, a leading "->" in the
// second skipped.
quon::proc_locks::LockLine expected(const std::string &line) {
  quon::proc_locks::LockLine out;
  std::vector<std::string> f = fields_of(line);
  while (f.size() > 1 && f[1] == "->") f.erase(f.begin() + 1);
  if (f.size() < 6) return out;
  char *end = nullptr;
  out.pid = std::strtol(f[4].c_str(), &end, 10);
  if (end == f[4].c_str()) return out;
  out.ok = std::sscanf(f[5].c_str(), "%x:%x:%ju", &out.major, &out.minor, &out.inode) == 3;
  return out;
}

bool same(const quon::proc_locks::LockLine &a, const quon::proc_locks::LockLine &b) {
  return a.ok == b.ok && (!a.ok || (a.pid == b.pid && a.major == b.major && a.minor == b.minor &&
                                    a.inode == b.inode));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quon_fuzz::MemFile file(data, size);
  if (!file.ok()) return 0;
  quon::UniqueFd fd(::open(file.path(), O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  quon::MallocPtr<char> list;
  size_t len = 0;
  if (quon::proc_locks::read_all(fd.get(), list, len) != 0) return 0;
  if (len != size || std::memcmp(list.get(), data, size) != 0 || list.get()[len] != '\0')
    std::abort();  // the reader lost or changed bytes
  // The text as C sees it (up to the first NUL byte), line by line: every
  // line the parser accepts agrees with its fields, and the list walk yields
  // exactly those lines' records, in order.
  const std::string whole(list.get());
  std::vector<quon::proc_locks::LockLine> want;
  for (size_t at = 0; at <= whole.size();) {
    size_t lf = whole.find('\n', at);
    if (lf == std::string::npos) lf = whole.size();
    const std::string line = whole.substr(at, lf - at);
    std::string copy = line;
    const quon::proc_locks::LockLine l = quon::proc_locks::parse_line(copy.data());
    if (!same(l, expected(line))) std::abort();
    if (l.ok) want.push_back(l);
    at = lf + 1;
  }
  size_t seen = 0;
  quon::proc_locks::each_lock(list.get(), [&](const quon::proc_locks::LockLine &l) {
    if (seen >= want.size() || !same(want[seen], l)) std::abort();
    ++seen;
  });
  if (seen != want.size()) std::abort();
  return 0;
}
