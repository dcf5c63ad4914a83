// Store files are the engine's own btree files: the engine's dump tool reads
// what the library writes, and the library reads what the engine writes.
#include <gtest/gtest.h>

#include <quoncore.h>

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

// db_dump185's byte-value output: header lines, "HEADER=END", then one hex
// line per key followed by one per value.
std::multimap<std::string, std::string> dump(const std::string &path, std::string *header) {
  std::multimap<std::string, std::string> out;
  const std::string cmd = "db_dump185 " + path;
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<std::string> lines;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, p)) >= 0) lines.emplace_back(line, n > 0 && line[n - 1] == '\n' ? n - 1 : n);
  free(line);
  EXPECT_EQ(pclose(p), 0);
  size_t i = 0;
  for (; i < lines.size() && lines[i] != "HEADER=END"; ++i) *header += lines[i] + "\n";
  for (++i; i + 1 < lines.size(); i += 2) out.emplace(from_hex(lines[i]), from_hex(lines[i + 1]));
  return out;
}

const std::vector<std::pair<std::string, std::string>> kRecords = {
    {"share", "public"},
    {std::string("nul\0key", 7), std::string("\0\x01\x02value\xff", 9)},
    {"#QUON@SYNC@TIME", std::string("\x05\0\0\0\0\0\0\0", 8)},
    {"long", std::string(70000, 'q')},
    {"zz", "last"},
};

}  // namespace

TEST(StoreInterop, DumpToolReadsWhatTheLibraryWrites) {
  TempDir dir;
  const std::string path = dir.file("lib.db");
  BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(h, nullptr);
  for (const auto &[k, v] : kRecords) ASSERT_EQ(QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()), 0);
  ASSERT_EQ(QLIBCBdbClose(h), 0);

  std::string header;
  auto records = dump(path, &header);
  EXPECT_NE(header.find("type=btree"), std::string::npos) << header;
  ASSERT_EQ(records.size(), kRecords.size());
  for (const auto &[k, v] : kRecords) {
    auto it = records.find(k);
    ASSERT_NE(it, records.end());
    EXPECT_NE(it->second, v);             // stored encoded...
    EXPECT_EQ(transform(it->second), v);  // ...and decodable by anyone with the settings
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
  EXPECT_EQ(dump(path, &header).count("k"), 1u);
}
