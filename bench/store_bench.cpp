// Store reads and writes through the library (value encoding, buffer
// handling, error mapping) against the engine used directly through dbopen,
// doing the same work: the same keys in the same order, the same engine
// settings, and the direct read copies the value out of the engine's page as
// a caller must.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bdb/detail/store_engine.hpp"

namespace {

constexpr int kRecords = 10000;

struct Fixture {
  std::string dir;
  std::vector<std::string> keys;
  Fixture() {
    char tmpl[] = "/tmp/quon-store-bench.XXXXXX";
    dir = mkdtemp(tmpl);
    // A fixed pseudo-random order, so look-ups do not walk the pages in order.
    unsigned x = 7;
    for (int i = 0; i < kRecords; ++i) {
      x = x * 1103515245u + 12345u;
      keys.push_back("share/" + std::to_string((x >> 8) % 1000000) + "/" + std::to_string(i));
    }
  }
  ~Fixture() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("cleanup");
  }
  std::string path(const char *name, int64_t size) const {
    return dir + "/" + name + std::to_string(size) + ".db";
  }
};

const Fixture &fixture() {
  static Fixture f;
  return f;
}

std::string value_of_size(int64_t n) {
  std::string v(static_cast<size_t>(n), '\0');
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>('a' + i % 26);
  return v;
}

BdbHandle *library_store(int64_t size) {
  const std::string path = fixture().path("lib", size);
  BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
  const std::string v = value_of_size(size);
  for (const auto &k : fixture().keys) QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size());
  return h;
}

DB *engine_store(int64_t size) {
  const std::string path = fixture().path("engine", size);
  // The engine settings the library opens with, so the pair measures the
  // layer itself.
  BTREEINFO info{};
  info.cachesize = quon::store::kCacheBytes;
  DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
  std::string v = value_of_size(size);
  for (const auto &k : fixture().keys) {
    DBT key{const_cast<char *>(k.data()), k.size()}, val{v.data(), v.size()};
    db->put(db, &key, &val, 0);
  }
  return db;
}

void BM_StoreGet_QLIBCBdbGet(benchmark::State &state) {
  BdbHandle *h = library_store(state.range(0));
  void *buf = nullptr;
  size_t cb = 0;
  size_t i = 0;
  const auto &keys = fixture().keys;
  for (auto _ : state) {
    const std::string &k = keys[i++ % keys.size()];
    if (QLIBCBdbGet(h, k.data(), k.size(), &buf, &cb) != 0) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(buf);
  }
  QLIBCBdbFree(buf);
  QLIBCBdbClose(h);
}
BENCHMARK(BM_StoreGet_QLIBCBdbGet)->Arg(16)->Arg(60)->Arg(100)->Arg(1000);

void BM_StoreGet_EngineGet(benchmark::State &state) {
  DB *db = engine_store(state.range(0));
  std::vector<char> out(64);
  size_t i = 0;
  const auto &keys = fixture().keys;
  for (auto _ : state) {
    const std::string &k = keys[i++ % keys.size()];
    DBT key{const_cast<char *>(k.data()), k.size()}, val{};
    if (db->get(db, &key, &val, 0) != 0) state.SkipWithError("get failed");
    if (out.size() < val.size) out.resize(val.size);
    std::memcpy(out.data(), val.data, val.size);
    benchmark::DoNotOptimize(out.data());
  }
  db->close(db);
}
BENCHMARK(BM_StoreGet_EngineGet)->Arg(16)->Arg(60)->Arg(100)->Arg(1000);

void BM_StorePut_QLIBCBdbSet(benchmark::State &state) {
  BdbHandle *h = library_store(state.range(0));
  const std::string v = value_of_size(state.range(0));
  size_t i = 0;
  const auto &keys = fixture().keys;
  for (auto _ : state) {
    const std::string &k = keys[i++ % keys.size()];
    if (QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()) != 0) state.SkipWithError("put failed");
  }
  QLIBCBdbClose(h);
}
BENCHMARK(BM_StorePut_QLIBCBdbSet)->Arg(16)->Arg(60)->Arg(100)->Arg(1000);

void BM_StorePut_EnginePut(benchmark::State &state) {
  DB *db = engine_store(state.range(0));
  std::string v = value_of_size(state.range(0));
  size_t i = 0;
  const auto &keys = fixture().keys;
  for (auto _ : state) {
    const std::string &k = keys[i++ % keys.size()];
    DBT key{const_cast<char *>(k.data()), k.size()}, val{v.data(), v.size()};
    if (db->put(db, &key, &val, 0) != 0) state.SkipWithError("put failed");
  }
  db->close(db);
}
BENCHMARK(BM_StorePut_EnginePut)->Arg(16)->Arg(60)->Arg(100)->Arg(1000);

// Whole stores of 1 and 50 MiB (1,000-byte values), written by the engine:
// records are added until the file reaches the size. Their groups are read
// by time only (named "Scale"): under callgrind a pass over 50 MiB per
// iteration takes too long.
std::string sized_store(int64_t mib) {
  const std::string path = fixture().dir + "/sized" + std::to_string(mib) + ".db";
  if (access(path.c_str(), F_OK) == 0) return path;
  BTREEINFO info{};
  info.cachesize = quon::store::kCacheBytes;
  DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
  std::string v = value_of_size(1000);
  const off_t want = static_cast<off_t>(mib) << 20;
  struct stat st {};
  for (int64_t i = 0; st.st_size < want; ++i) {
    std::string k = "record/" + std::to_string(i * 7919 % 1000003) + "/" + std::to_string(i);
    DBT key{k.data(), k.size()}, val{v.data(), v.size()};
    db->put(db, &key, &val, 0);
    if (i % 256 == 255) {
      db->sync(db, 0);
      fstat(db->fd(db), &st);
    }
  }
  db->close(db);
  return path;
}

// A changed modification time makes the file one the library has not seen:
// its next open checks it again.
void forget(const std::string &path) {
  static long tick = 0;
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, ++tick % 1000000000}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A writing session that changes one record: the library copies the store
// beside it, and its close syncs the copy, renames it over the store and
// syncs the directory; the engine alone writes the changed pages in place
// and syncs the file (no copy, no atomic replacement).
void BM_StoreWriteSessionScale_QLIBCBdbOpenClose(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  const std::string v = value_of_size(1000);
  // A first open checks the engine's file; the timed sessions then meet the
  // store this process wrote, as a process writing its own store does.
  QLIBCBdbClose(QLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
  for (auto _ : state) {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
    if (h == nullptr || QLIBCBdbSet(h, "record/1/1", 10, v.data(), v.size()) != 0 || QLIBCBdbClose(h) != 0)
      state.SkipWithError("session failed");
  }
}
BENCHMARK(BM_StoreWriteSessionScale_QLIBCBdbOpenClose)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// The copy alone, by hand: what the write-back adds to a session (copy the
// store beside it, sync the copy, rename it over the store, sync the
// directory), without the engine.
void BM_StoreWriteSessionScale_CopySyncRenameByHand(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  const std::string copy = path + ".copy", dir = fixture().dir;
  for (auto _ : state) {
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat st {};
    bool ok = from >= 0 && to >= 0 && fstat(from, &st) == 0;
    for (off_t done = 0; ok && done < st.st_size;) {
      const ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(st.st_size - done), 0);
      ok = n > 0;
      done += n > 0 ? n : 0;
    }
    ok = ok && fsync(to) == 0 && rename(copy.c_str(), path.c_str()) == 0;
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && d >= 0 && fsync(d) == 0;
    if (d >= 0) close(d);
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    if (!ok) state.SkipWithError("copy failed");
  }
}
BENCHMARK(BM_StoreWriteSessionScale_CopySyncRenameByHand)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_StoreWriteSessionScale_EngineInPlace(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  std::string v = value_of_size(1000);
  BTREEINFO info{};
  info.cachesize = quon::store::kCacheBytes;
  for (auto _ : state) {
    DB *db = dbopen(path.c_str(), O_RDWR, 0644, DB_BTREE, &info);
    DBT key{const_cast<char *>("record/1/1"), 10}, val{v.data(), v.size()};
    if (db == nullptr || db->put(db, &key, &val, 0) != 0 || db->close(db) != 0) state.SkipWithError("session failed");
  }
}
BENCHMARK(BM_StoreWriteSessionScale_EngineInPlace)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// Opening a store for reading: a file this process has not seen is checked
// page by page first (one read of the whole file); a file it has seen
// unchanged is not.
void BM_StoreFirstOpenScale_QLIBCBdbOpen(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    forget(path);
    state.ResumeTiming();
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    if (h == nullptr) state.SkipWithError("open failed");
    QLIBCBdbClose(h);
  }
}
BENCHMARK(BM_StoreFirstOpenScale_QLIBCBdbOpen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// The read the check needs, without the check: the whole file into memory,
// then the engine's open.
void BM_StoreFirstOpenScale_ReadWholeThenEngineOpen(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    forget(path);
    state.ResumeTiming();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) state.SkipWithError("open failed");
    auto *bytes = static_cast<char *>(std::malloc(static_cast<size_t>(st.st_size)));
    for (off_t done = 0; bytes != nullptr && done < st.st_size;) {
      const ssize_t n = pread(fd, bytes + done, static_cast<size_t>(st.st_size - done), done);
      if (n <= 0) break;
      done += n;
    }
    benchmark::DoNotOptimize(bytes);
    std::free(bytes);
    close(fd);
    DB *db = dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    if (db == nullptr) state.SkipWithError("open failed");
    db->close(db);
  }
}
BENCHMARK(BM_StoreFirstOpenScale_ReadWholeThenEngineOpen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_StoreFirstOpenScale_EngineOpen(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    forget(path);
    state.ResumeTiming();
    DB *db = dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    if (db == nullptr) state.SkipWithError("open failed");
    db->close(db);
  }
}
BENCHMARK(BM_StoreFirstOpenScale_EngineOpen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_StoreOpenAgainScale_QLIBCBdbOpen(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  // One open before the timing: the file is then one this process checked.
  QLIBCBdbClose(QLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
  for (auto _ : state) {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    if (h == nullptr) state.SkipWithError("open failed");
    QLIBCBdbClose(h);
  }
}
BENCHMARK(BM_StoreOpenAgainScale_QLIBCBdbOpen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_StoreOpenAgainScale_EngineOpen(benchmark::State &state) {
  const std::string path = sized_store(state.range(0));
  for (auto _ : state) {
    DB *db = dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    if (db == nullptr) state.SkipWithError("open failed");
    db->close(db);
  }
}
BENCHMARK(BM_StoreOpenAgainScale_EngineOpen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// 5,000 records (11-byte keys, values of 17 to 120 bytes) put in a random
// order into a new store, then each read back in another random order. Only
// the puts and gets are timed; opening and closing the new store are not.
// The work is in one function per side (library_fill, engine_fill), whose
// instructions callgrind counts alone (--toggle-collect).
struct FillSet {
  std::vector<std::string> keys, values;
  std::vector<size_t> putOrder, getOrder;
};

const FillSet &fill_set() {
  static const FillSet f = [] {
    FillSet s;
    unsigned x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int i = 0; i < 5000; ++i) {
      char key[12];
      std::snprintf(key, sizeof key, "k%010u", next() % 1000000000u);
      s.keys.emplace_back(key, 11);
      s.values.push_back(value_of_size(17 + (next() >> 8) % 104));
      s.putOrder.push_back(static_cast<size_t>(i));
      s.getOrder.push_back(static_cast<size_t>(i));
    }
    for (size_t i = s.putOrder.size(); i > 1; --i) {
      std::swap(s.putOrder[i - 1], s.putOrder[next() % i]);
      std::swap(s.getOrder[i - 1], s.getOrder[next() % i]);
    }
    return s;
  }();
  return f;
}

__attribute__((noinline)) bool library_fill(BdbHandle *h, const FillSet &f, void **buf, size_t *cb) {
  for (size_t i : f.putOrder)
    if (QLIBCBdbSet(h, f.keys[i].data(), 11, f.values[i].data(), f.values[i].size()) != 0) return false;
  for (size_t i : f.getOrder)
    if (QLIBCBdbGet(h, f.keys[i].data(), 11, buf, cb) != 0 || *cb != f.values[i].size()) return false;
  return true;
}

__attribute__((noinline)) bool engine_fill(DB *db, const FillSet &f, std::vector<char> &out) {
  for (size_t i : f.putOrder) {
    DBT key{const_cast<char *>(f.keys[i].data()), 11},
        val{const_cast<char *>(f.values[i].data()), f.values[i].size()};
    if (db->put(db, &key, &val, 0) != 0) return false;
  }
  for (size_t i : f.getOrder) {
    DBT key{const_cast<char *>(f.keys[i].data()), 11}, val{};
    if (db->get(db, &key, &val, 0) != 0 || val.size != f.values[i].size()) return false;
    if (out.size() < val.size) out.resize(val.size);
    std::memcpy(out.data(), val.data, val.size);
  }
  return true;
}

void BM_StoreFillScale_QLIBCBdbSetGet(benchmark::State &state) {
  const FillSet &f = fill_set();
  const std::string path = fixture().dir + "/fill-lib.db";
  void *buf = nullptr;
  size_t cb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(path.c_str());
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    state.ResumeTiming();
    if (h == nullptr || !library_fill(h, f, &buf, &cb)) state.SkipWithError("fill failed");
    state.PauseTiming();
    QLIBCBdbClose(h);
    state.ResumeTiming();
  }
  QLIBCBdbFree(buf);
}
BENCHMARK(BM_StoreFillScale_QLIBCBdbSetGet)->Unit(benchmark::kMicrosecond);

void BM_StoreFillScale_EngineSetGet(benchmark::State &state) {
  const FillSet &f = fill_set();
  const std::string path = fixture().dir + "/fill-engine.db";
  std::vector<char> out(64);
  BTREEINFO info{};
  info.cachesize = quon::store::kCacheBytes;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(path.c_str());
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
    state.ResumeTiming();
    if (db == nullptr || !engine_fill(db, f, out)) state.SkipWithError("fill failed");
    state.PauseTiming();
    if (db != nullptr) db->close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreFillScale_EngineSetGet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
