// Store files are the engine's own btree files: the engine's dump tool reads
// what the library writes, and the library reads what the engine writes.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>

#include "bdb/detail/db185.h"
#include "quon_test.hpp"

using quon_test::TempDir;

namespace {

std::string transform(const std::string &in) {
  DBT src{const_cast<char *>(in.data()), in.size()};
  std::string out(in.size(), '\0');
  void *p = out.data();
  size_t cb = out.size();
  EXPECT_EQ(QLIBCDBTEncode(&src, &p, &cb), 0);
  return out;
}

std::string from_hex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs sorted(Pairs p) {
  std::sort(p.begin(), p.end());
  return p;
}

// db_dump185's byte-value output: header lines, "HEADER=END", then one hex
// line per key followed by one per value.
Pairs dump(const std::string &path, std::string *header) {
  Pairs out;
  const std::string cmd = "db_dump185 " + path;
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return out;
  std::vector<std::string> lines;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, p)) >= 0) lines.emplace_back(line, n > 0 && line[n - 1] == '\n' ? n - 1 : n);
  free(line);
  EXPECT_EQ(pclose(p), 0) << cmd;
  size_t i = 0;
  for (; i < lines.size() && lines[i] != "HEADER=END"; ++i) *header += lines[i] + "\n";
  EXPECT_LT(i, lines.size()) << "no end of header";
  EXPECT_EQ((lines.size() - std::min(lines.size(), i + 1)) % 2, 0u) << "a key without its value";
  for (++i; i + 1 < lines.size(); i += 2) out.emplace_back(from_hex(lines[i]), from_hex(lines[i + 1]));
  return out;
}

// The engine's own walk of the file, records as stored.
Pairs engine_walk(const std::string &path) {
  Pairs out;
  DB *db = __dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  EXPECT_NE(db, nullptr) << path;
  if (db == nullptr) return out;
  DBT k{}, v{};
  for (int r = db->seq(db, &k, &v, R_FIRST); r == 0; r = db->seq(db, &k, &v, R_NEXT))
    out.emplace_back(std::string(static_cast<char *>(k.data), k.size), std::string(static_cast<char *>(v.data), v.size));
  db->close(db);
  return out;
}

const std::vector<std::pair<std::string, std::string>> kRecords = {
    {"share", "public"},
    {std::string("nul\0key", 7), std::string("\0\x01\x02value\xff", 9)},
    {"#QUON@SYNC@TIME", std::string("\x05\0\0\0\0\0\0\0", 8)},
    {"long", std::string(70000, 'q')},
    {"zz", "last"},
};

std::string patterned(size_t n, int seed) {
  std::string v(n, '\0');
  for (size_t j = 0; j < n; ++j) v[j] = static_cast<char>((j * 131 + static_cast<size_t>(seed) * 7) % 251);
  return v;
}

// A store shape: the sessions that write it (flags of each open, then its
// puts and deletes) and whether it keeps duplicates.
struct Session {
  int flags;
  Pairs puts;
  std::vector<std::string> deletes;
};
struct Shape {
  const char *name;
  int dup;
  std::vector<Session> sessions;
};

Pairs numbered(int n, size_t (*size)(int), const char *prefix = "key/") {
  Pairs out;
  for (int i = 0; i < n; ++i) out.emplace_back(prefix + std::to_string(i * 7919 % 100003), patterned(size(i), i));
  return out;
}

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"empty", 0, {{O_RDWR | O_CREAT, {}, {}}}});
  out.push_back({"small, with NUL bytes, a hidden key and a long value", 0, {{O_RDWR | O_CREAT, kRecords, {}}}});
  // Thousands of 60-byte values: a tree of several levels.
  out.push_back({"many short values", 0, {{O_RDWR | O_CREAT, numbered(5000, [](int) -> size_t { return 60; }), {}}}});
  // Values near and past the size the engine keeps on a leaf page.
  out.push_back({"large values", 0,
                 {{O_RDWR | O_CREAT, numbered(300, [](int i) -> size_t { return 900 + static_cast<size_t>(i) * 37 % 3500; }), {}}}});
  // Long keys and values on chains of overflow pages.
  Pairs overflow;
  for (int i = 0; i < 12; ++i)
    overflow.emplace_back(std::string(i % 2 ? 5000 + i : 3, static_cast<char>('a' + i)), patterned(20000 + 9000 * i, i));
  out.push_back({"overflow pages", 0, {{O_RDWR | O_CREAT, overflow, {}}}});
  // Written, then rebuilt from nothing: only the second session's records.
  out.push_back({"rebuilt with O_TRUNC", 0,
                 {{O_RDWR | O_CREAT, numbered(2000, [](int) -> size_t { return 100; }), {}},
                  {O_RDWR | O_TRUNC, numbered(40, [](int i) -> size_t { return 10 + static_cast<size_t>(i); }, "new/"), {}}}});
  // Written, then changed in a second session: replaced and deleted records.
  Pairs later = numbered(200, [](int) -> size_t { return 2000; });
  std::vector<std::string> gone;
  for (size_t i = 0; i < later.size(); i += 3) gone.push_back(later[i].first);
  out.push_back({"changed in a second session", 0,
                 {{O_RDWR | O_CREAT, numbered(1500, [](int) -> size_t { return 60; }), {}}, {O_RDWR, later, gone}}});
  out.push_back({"duplicates", 1,
                 {{O_RDWR | O_CREAT, {{"dup", "one"}, {"dup", "two"}, {"dup", std::string(9000, 'x')}, {"solo", "s"}}, {}}}});
  return out;
}

// What a shape's sessions leave, as the caller wrote it.
Pairs expected(const Shape &shape) {
  std::multimap<std::string, std::string> m;
  for (const Session &s : shape.sessions) {
    if (s.flags & O_TRUNC) m.clear();
    for (const auto &[k, v] : s.puts) {
      if (!shape.dup) m.erase(k);
      m.emplace(k, v);
    }
    for (const std::string &k : s.deletes) m.erase(k);
  }
  return Pairs(m.begin(), m.end());
}

}  // namespace

TEST(StoreInterop, DumpToolReadsEveryShapeOfStoreTheLibraryWrites) {
  TempDir dir;
  int n = 0;
  for (const Shape &shape : shapes()) {
    SCOPED_TRACE(shape.name);
    const std::string path = dir.file("lib" + std::to_string(n++) + ".db");
    for (const Session &s : shape.sessions) {
      BdbHandle *h = QLIBCBdbOpen(path.c_str(), s.flags, shape.dup);
      ASSERT_NE(h, nullptr);
      for (const auto &[k, v] : s.puts) ASSERT_EQ(QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()), 0);
      for (const std::string &k : s.deletes) ASSERT_EQ(QLIBCBdbDelete(h, k.data(), k.size()), 0);
      ASSERT_EQ(QLIBCBdbClose(h), 0);
    }
    std::string header;
    const Pairs dumped = dump(path, &header);
    EXPECT_NE(header.find("type=btree"), std::string::npos) << header;
    // The tool and the engine see the same records, stored encoded: each
    // stored value is the encoding of what the caller wrote.
    EXPECT_EQ(sorted(dumped), sorted(engine_walk(path)));
    Pairs want = expected(shape);
    for (auto &[k, v] : want) v = transform(v);
    EXPECT_EQ(sorted(dumped), sorted(want));
  }
}

TEST(StoreInterop, LibraryReadsWhatTheEngineWrites) {
  TempDir dir;
  for (int dup : {0, 1}) {
    const std::string path = dir.file("engine" + std::to_string(dup) + ".db");
    BTREEINFO info{};
    info.flags = R_DUP;
    DB *db = __dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, dup ? &info : nullptr);
    ASSERT_NE(db, nullptr);
    for (const auto &[k, v] : kRecords) {
      const std::string enc = transform(v);
      DBT key{const_cast<char *>(k.data()), k.size()}, val{const_cast<char *>(enc.data()), enc.size()};
      ASSERT_EQ(db->put(db, &key, &val, 0), 0);
    }
    if (dup) {
      const std::string enc = transform("second");
      DBT key{const_cast<char *>("share"), 5}, val{const_cast<char *>(enc.data()), enc.size()};
      ASSERT_EQ(db->put(db, &key, &val, 0), 0);
    }
    ASSERT_EQ(db->close(db), 0);

    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, dup);
    ASSERT_NE(h, nullptr);
    for (const auto &[k, v] : kRecords) {
      if (dup && k == "share") continue;
      void *buf = nullptr;
      size_t cb = 0;
      ASSERT_EQ(QLIBCBdbGet(h, k.data(), k.size(), &buf, &cb), 0);
      EXPECT_EQ(std::string(static_cast<char *>(buf), cb), v);
      QLIBCBdbFree(buf);
    }
    // A walk that skips bookkeeping sees every other record, duplicates too.
    void *k = nullptr, *v = nullptr;
    size_t ck = 0, cv = 0;
    std::multimap<std::string, std::string> seen;
    while (QLIBCBdbCursorGet(h, 1, &k, &ck, &v, &cv) == 0)
      seen.emplace(std::string(static_cast<char *>(k), ck), std::string(static_cast<char *>(v), cv));
    EXPECT_EQ(seen.size(), kRecords.size() - 1 + (dup ? 1 : 0));
    EXPECT_EQ(seen.count("#QUON@SYNC@TIME"), 0u);
    EXPECT_EQ(seen.count("share"), dup ? 2u : 1u);
    QLIBCBdbFree(k);
    QLIBCBdbFree(v);
    EXPECT_EQ(QLIBCBdbClose(h), 0);
  }
}

TEST(StoreInterop, ExportedDbopenIsTheEngines) {
  TempDir dir;
  const std::string path = dir.file("d.db");
  // The library's own export, not the engine's symbol of the same name.
  void *lib = dlopen("libquoncore.so.7", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto exported = reinterpret_cast<DB *(*)(const char *, int, int, DBTYPE, const void *)>(dlsym(lib, "dbopen"));
  ASSERT_NE(exported, nullptr);
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(exported), &where), 0);
  EXPECT_NE(std::string(where.dli_fname).find("libquoncore.so.7"), std::string::npos) << where.dli_fname;
  dlclose(lib);
  DB *db = exported(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, nullptr);
  ASSERT_NE(db, nullptr);
  DBT key{const_cast<char *>("k"), 1}, val{const_cast<char *>("v"), 1};
  ASSERT_EQ(db->put(db, &key, &val, 0), 0);
  ASSERT_EQ(db->close(db), 0);
  std::string header;
  EXPECT_EQ(dump(path, &header), (Pairs{{"k", "v"}}));
}
