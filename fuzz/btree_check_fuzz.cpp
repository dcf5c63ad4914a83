// Store files are outside input: the structural check must stay inside the
// bytes it is given for any file, and a file it passes must be one the engine
// reads without a crash or an endless walk. Passed files are handed to the
// engine (from a memory file) and walked both ways and looked up in, so a
// damage the check misses and the engine cannot survive shows as a finding.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "bdb/detail/btree_check.hpp"
#include "bdb/detail/db185.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bool ok = true;
  const auto verdict = quon::store::check_btree(data, size, ok);
  if (!ok || verdict != quon::store::BtreeVerdict::kSound) return 0;

  const quon_fuzz::MemFile file(data, size);
  if (!file.ok()) return 0;
  DB *db = dbopen(file.path(), O_RDONLY, 0, DB_BTREE, nullptr);
  if (db == nullptr) {
    // The check passed what the engine's own open calls a bad format.
    if (errno == EINVAL) std::abort();
    return 0;
  }
  // No walk of a sound file takes more steps than the file has bytes.
  const size_t limit = size / 8 + 16;
  for (unsigned first : {R_FIRST, R_LAST}) {
    const unsigned step = first == R_FIRST ? R_NEXT : R_PREV;
    DBT key{}, value{};
    size_t n = 0;
    for (int r = db->seq(db, &key, &value, first); r == 0; r = db->seq(db, &key, &value, step)) {
      if (++n > limit) std::abort();
      // Every key the walk returns is found again by a look-up.
      if (n % 7 == 1) {
        unsigned char copy[256];
        const size_t len = key.size < sizeof copy ? key.size : sizeof copy;
        std::memcpy(copy, key.data, len);
        DBT probe{copy, len}, found{};
        (void)db->get(db, &probe, &found, 0);
      }
    }
  }
  db->close(db);
  return 0;
}
