// How cost grows with size: key look-up and key rewrite in files of 100 to
// 100,000 lines, and SzHash insert + look-up of 10 to 1,000,000 entries,
// each beside the alternative at the same size. bench/run prints the time
// per line (entry) at each size next to the smallest size's, so a step worse
// than linear shows as a rising figure.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include "kv_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using quon_bench::KvFile;
const KvFile &file_of(int lines) { return quon_bench::kv_file(lines); }

void sizes(benchmark::internal::Benchmark *b) {
  for (int n : {100, 1000, 10000, 100000}) b->Arg(n);
}

// The last key: both sides read the whole file.
void BM_KeyLookupScale_QLIBCFileGetKeyValue(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::string key = "key_" + std::to_string(n - 1);
  const std::string &path = file_of(n).path;
  char out[128];
  for (auto _ : state)
    if (QLIBCFileGetKeyValue(path.c_str(), key.c_str(), out, sizeof out, 0) <= 0)
      state.SkipWithError("lookup failed");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KeyLookupScale_QLIBCFileGetKeyValue)->Apply(sizes);

void BM_KeyLookupScale_PlainGetlineScan(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::string key = "key_" + std::to_string(n - 1);
  const std::string &path = file_of(n).path;
  char out[128];
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "re");
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) >= 0) {
      if (std::strncmp(line, key.c_str(), key.size()) == 0 && line[key.size()] == '=') {
        std::snprintf(out, sizeof out, "%s", line + key.size() + 1);
        break;
      }
    }
    std::free(line);
    std::fclose(f);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KeyLookupScale_PlainGetlineScan)->Apply(sizes);

// Setting the middle key: the library rewrites the whole file through a
// temporary file; the alternative does the same by hand (read all lines,
// replace one, write, fsync, rename, fsync the directory).
void BM_RewriteScale_QLIBCFileSetKeyValue(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::string key = "key_" + std::to_string(n / 2);
  const KvFile &f = file_of(n);
  long i = 0;
  for (auto _ : state) {
    const char *value = (i++ & 1) ? "v1" : "v0";
    if (QLIBCFileSetKeyValue(f.path.c_str(), key.c_str(), value, "%s=\"%s\"\n") != 1)
      state.SkipWithError("set failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RewriteScale_QLIBCFileSetKeyValue)->Apply(sizes);

void BM_RewriteScale_RawWriteFsyncRename(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::string key = "key_" + std::to_string(n / 2);
  const KvFile &f = file_of(n);
  const std::string tmp = f.path + ".tmp";
  long i = 0;
  for (auto _ : state) {
    const char *value = (i++ & 1) ? "v1" : "v0";
    FILE *in = std::fopen(f.path.c_str(), "re");
    FILE *out = std::fopen(tmp.c_str(), "we");
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, in)) >= 0) {
      if (std::strncmp(line, key.c_str(), key.size()) == 0 && line[key.size()] == '=')
        std::fprintf(out, "%s=\"%s\"\n", key.c_str(), value);
      else
        std::fwrite(line, 1, static_cast<size_t>(len), out);
    }
    std::free(line);
    std::fclose(in);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::rename(tmp.c_str(), f.path.c_str());
    const int dfd = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(dfd);
    close(dfd);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RewriteScale_RawWriteFsyncRename)->Apply(sizes);

// Keys of 12 random letters and digits: their home slots spread evenly.
const std::vector<std::string> &random_keys(int n) {
  static std::map<int, std::vector<std::string>> cache;
  auto &k = cache[n];
  if (k.empty()) {
    uint64_t x = 88172645463325252ull;
    static const char kAlnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < n; ++i) {
      std::string s;
      for (int j = 0; j < 12; ++j) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        s += kAlnum[x % 36];
      }
      k.push_back(s);
    }
  }
  return k;
}

// Keys that differ only in their decimal digits ("user_0", "user_7919", ...).
// The home slot is the sum of the key's 32-bit words, fixed by the table's
// stored form; digits give few distinct sums, so such keys crowd into runs of
// probed slots and cost grows faster than linear. Shown for the record.
const std::vector<std::string> &digit_keys(int n) {
  static std::map<int, std::vector<std::string>> cache;
  auto &k = cache[n];
  if (k.empty())
    for (int i = 0; i < n; ++i) k.push_back("user_" + std::to_string(i * 7919));
  return k;
}

void hash_sizes(benchmark::internal::Benchmark *b) {
  for (int n : {10, 1000, 100000, 1000000}) b->Arg(n);
}
void digit_sizes(benchmark::internal::Benchmark *b) {
  for (int n : {10, 1000, 10000, 100000}) b->Arg(n);
}

// Build a table of n entries from nothing, then look every key up once.
void hash_run(benchmark::State &state, const std::vector<std::string> &keys) {
  for (auto _ : state) {
    SzHash *h = QLIBCSzHashAlloc(1024);
    for (const auto &k : keys)
      if (QLIBCSzHashSetValue(&h, k.c_str(), "value") < 0) state.SkipWithError("insert failed");
    for (const auto &k : keys)
      if (QLIBCSzHashGetValue(h, k.c_str()) == nullptr) state.SkipWithError("lookup failed");
    QLIBCSzHashFree(h);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void map_run(benchmark::State &state, const std::vector<std::string> &keys) {
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> h;
    for (const auto &k : keys) h[k.c_str()] = "value";
    for (const auto &k : keys)
      if (h.find(k.c_str()) == h.end()) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_HashScale_QLIBCSzHash(benchmark::State &state) {
  hash_run(state, random_keys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HashScale_QLIBCSzHash)->Apply(hash_sizes);

void BM_HashScale_StdUnorderedMap(benchmark::State &state) {
  map_run(state, random_keys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HashScale_StdUnorderedMap)->Apply(hash_sizes);

void BM_HashScaleDigits_QLIBCSzHash(benchmark::State &state) {
  hash_run(state, digit_keys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HashScaleDigits_QLIBCSzHash)->Apply(digit_sizes);

void BM_HashScaleDigits_StdUnorderedMap(benchmark::State &state) {
  map_run(state, digit_keys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HashScaleDigits_StdUnorderedMap)->Apply(digit_sizes);

}  // namespace

BENCHMARK_MAIN();
