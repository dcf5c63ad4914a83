// Store shapes written by the engine itself, for the tests of the page
// check and of the scrub of written stores: page size, byte order,
// duplicates, record sizes (over a page: overflow pages) and deletions.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>

#include "bdb/detail/db185.h"

namespace quon_test {

struct Shape {
  const char *name;
  unsigned psize;  // 0: the engine's choice
  int lorder;      // 0: the machine's
  bool dup;
  size_t records;
  size_t keyLen, valueLen;  // a length over a page goes to overflow pages
  int deleteEvery;          // delete every n-th record afterwards (0: none)
};

// Record i's key: spread over the key space, or one of 50 for duplicates.
inline std::string key_for(const Shape &s, size_t i) {
  std::string k = std::to_string((i * 7919) % 1000003) + "/" + std::to_string(i);
  if (s.dup) k = std::to_string(i % 50);
  if (k.size() < s.keyLen) k.append(s.keyLen - k.size(), 'k');
  return k;
}

// A new store of the shape's page size, byte order and duplicate rule.
inline DB *create_shape(const std::string &path, const Shape &s) {
  BTREEINFO info{};
  info.psize = s.psize;
  info.lorder = s.lorder;
  if (s.dup) info.flags = R_DUP;
  return dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
}

}  // namespace quon_test
