// The scrub of written stores runs on files the engine just wrote, but those
// carry pages of the store they were copied from, which is outside input. For
// any bytes it must stay inside them and only ever turn bytes into zeros; for
// a file the check passes, the scrubbed file must pass too and the engine
// must read it exactly as it reads the original: the same records both ways
// and the same answer to every look-up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "bdb/detail/btree_check.hpp"
#include "bdb/detail/db185.h"
#include "bdb/detail/store_scrub.hpp"
#include "fuzz_support.hpp"

namespace {

// What the engine reads from a file: both walks, each record with the
// answer of a look-up of its key. False when the engine would not open it.
bool engine_view(const uint8_t *data, size_t size, std::string &out) {
  const quon_fuzz::MemFile file(data, size);
  if (!file.ok()) return false;
  DB *db = dbopen(file.path(), O_RDONLY, 0, DB_BTREE, nullptr);
  if (db == nullptr) return false;
  const size_t limit = size / 8 + 16;
  auto add = [&](const DBT &d) {
    out += std::to_string(d.size) + ":";
    out.append(static_cast<const char *>(d.data), d.size);
  };
  for (unsigned first : {R_FIRST, R_LAST}) {
    const unsigned step = first == R_FIRST ? R_NEXT : R_PREV;
    DBT key{}, value{};
    size_t n = 0;
    for (int r = db->seq(db, &key, &value, first); r == 0 && ++n <= limit; r = db->seq(db, &key, &value, step)) {
      add(key);
      add(value);
      std::string copy(static_cast<const char *>(key.data), key.size);
      DBT probe{copy.data(), copy.size()}, found{};
      const int g = db->get(db, &probe, &found, 0);
      out += g == 0 ? "=" : "!";
      if (g == 0) add(found);
    }
    out += "|";
  }
  db->close(db);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> scrubbed(data, data + size);
  if (!quon::store::scrub_btree(scrubbed.data(), size)) return 0;
  for (size_t i = 0; i < size; ++i)
    if (scrubbed[i] != data[i] && scrubbed[i] != 0) std::abort();

  bool ok = true;
  if (quon::store::check_btree(data, size, ok) != quon::store::BtreeVerdict::kSound || !ok) return 0;
  if (quon::store::check_btree(scrubbed.data(), size, ok) != quon::store::BtreeVerdict::kSound && ok)
    std::abort();
  std::string before, after;
  const bool opened = engine_view(data, size, before);
  if (engine_view(scrubbed.data(), size, after) != opened || before != after) std::abort();
  return 0;
}
