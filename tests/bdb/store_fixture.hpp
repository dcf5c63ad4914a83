// Store handles and record helpers shared by the store test programs.
#pragma once

#include <gtest/gtest.h>

#include <quoncore.h>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store_test {

struct Closer {
  void operator()(BdbHandle *h) const { QLIBCBdbClose(h); }
};
using Store = std::unique_ptr<BdbHandle, Closer>;

inline Store open_store(const std::string &path, int flags = O_RDWR | O_CREAT, int dup = 0) {
  return Store(QLIBCBdbOpen(path.c_str(), flags, dup));
}

inline bool put(BdbHandle *h, std::string_view key, std::string_view value) {
  return QLIBCBdbSet(h, key.data(), key.size(), value.data(), value.size()) == 0;
}

// The value under a key, or "<missing>" with the error kept.
inline std::string get(BdbHandle *h, std::string_view key) {
  void *buf = nullptr;
  size_t cb = 0;
  if (QLIBCBdbGet(h, key.data(), key.size(), &buf, &cb) != 0) return "<missing>";
  std::string v(static_cast<char *>(buf), cb);
  QLIBCBdbFree(buf);
  return v;
}

using Records = std::vector<std::pair<std::string, std::string>>;

// A whole walk in one direction, with one pair of reused buffers.
inline Records walk(BdbHandle *h, int skip, bool backwards = false) {
  Records out;
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  QLIBCBdbCursorSetType(h, backwards ? BDB_CURSOR_LAST : BDB_CURSOR_FIRST);
  bool first = true;
  while (QLIBCBdbCursorGet(h, skip, &k, &ck, &v, &cv) == 0) {
    out.emplace_back(std::string(static_cast<char *>(k), ck), std::string(static_cast<char *>(v), cv));
    if (first) QLIBCBdbCursorSetType(h, backwards ? BDB_CURSOR_PREV : BDB_CURSOR_NEXT);
    first = false;
  }
  EXPECT_EQ(QLIBCErrGet(), ERR_DB_SEQ_FAILED);
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
  return out;
}

// The names in a directory other than . and .., unsorted.
inline std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

// The names in dir beginning with prefix.
inline std::vector<std::string> names_starting(const std::string &dir, std::string_view prefix) {
  std::vector<std::string> out;
  for (std::string &n : names_in(dir))
    if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(std::move(n));
  return out;
}

}  // namespace store_test
