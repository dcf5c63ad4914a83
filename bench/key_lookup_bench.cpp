// Key look-up in a 10,000-line file: the library against a plain
// getline + strncmp scan doing the same work (find the line, cut the value).
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Fixture {
  std::string dir, path;
  explicit Fixture(int lines) {
    char tmpl[] = "/tmp/quon-bench.XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/kv.conf";
    std::ofstream out(path);
    for (int i = 0; i < lines; ++i) out << "key_" << i << "=\"value number " << i << "\"\n";
  }
  ~Fixture() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

const Fixture &fixture() {
  static Fixture f(10000);
  return f;
}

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
