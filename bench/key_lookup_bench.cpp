// Key look-up in a 10,000-line file: the library against a plain
// getline + strncmp scan doing the same work (find the line, cut the value).
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include "kv_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const quon_bench::KvFile &fixture() { return quon_bench::kv_file(10000); }

// The last key: both sides read the whole file.
const char *kKey = "key_9999";

void BM_KeyLookup_QLIBCFileGetKeyValue(benchmark::State &state) {
  const std::string &path = fixture().path;
  char out[128];
  for (auto _ : state) {
    int n = QLIBCFileGetKeyValue(path.c_str(), kKey, out, sizeof out, 0);
    if (n <= 0) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KeyLookup_QLIBCFileGetKeyValue);

void BM_KeyLookup_PlainGetlineScan(benchmark::State &state) {
  const std::string &path = fixture().path;
  const size_t keyLen = std::strlen(kKey);
  char out[128];
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "re");
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) >= 0) {
      if (std::strncmp(line, kKey, keyLen) == 0 && line[keyLen] == '=') {
        char *v = line + keyLen + 1;
        size_t len = std::strcspn(v, "\n");
        if (len >= 2 && v[0] == '"' && v[len - 1] == '"') {
          ++v;
          len -= 2;
        }
        std::memcpy(out, v, len);
        out[len] = '\0';
        break;
      }
    }
    std::free(line);
    std::fclose(f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KeyLookup_PlainGetlineScan);

}  // namespace

BENCHMARK_MAIN();
