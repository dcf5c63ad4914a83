// Asking a capability again: the remembered answer against looking the
// switch up in a typical factory file at every call, which is what a caller
// without the predicate would do. And reading an information mirror under
// /tmp with the owner and file-type checks against a plain fopen + fgets.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// A factory file of the usual size, the switch near its end.
struct InfoFile {
  std::string dir, path;
  InfoFile() {
    char tmpl[] = "/tmp/quon-bench.XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/quoninfo.conf";
    std::ofstream out(path);
    for (int i = 0; i < 150; ++i) out << "model_setting_" << i << "=\"value " << i << "\"\n";
    out << "supportsas=\"yes\"\n";
  }
  ~InfoFile() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

void BM_CapabilityAsk_QLIBCSupportSAS(benchmark::State &state) {
  QLIBCSupportSAS();  // the first call reads the switch; later ones are what counts
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCSupportSAS());
}
BENCHMARK(BM_CapabilityAsk_QLIBCSupportSAS);

void BM_CapabilityAsk_LookUpEachCall(benchmark::State &state) {
  static InfoFile file;
  for (auto _ : state) {
    char value[5] = {};
    int yes = QLIBCFileGetKeyValue(file.path.c_str(), "supportsas", value, sizeof value, 0) > 0 &&
              strcasecmp(value, "yes") == 0;
    if (!yes) state.SkipWithError("switch not read");
    benchmark::DoNotOptimize(yes);
  }
}
BENCHMARK(BM_CapabilityAsk_LookUpEachCall);

// A mirror file of this benchmark's own, under a fresh name in /tmp.
struct Mirror {
  std::string key, path;
  Mirror() {
    char tmpl[] = "/tmp/quon-bench-mirror.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) {
      // A short write shows up as a failed read in the loop.
      (void)!write(fd, "value-of-the-mirror", 19);
      close(fd);
    }
    path = tmpl;
    key = path.substr(5);
  }
  ~Mirror() { unlink(path.c_str()); }
};

void BM_MirrorRead_QLIBCInfoGetKeyValFromTmp(benchmark::State &state) {
  static Mirror m;
  char out[64];
  for (auto _ : state) {
    if (QLIBCInfoGetKeyValFromTmp(m.key.c_str(), out, sizeof out) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MirrorRead_QLIBCInfoGetKeyValFromTmp);

void BM_MirrorRead_PlainFopenFgets(benchmark::State &state) {
  static Mirror m;
  char out[64];
  for (auto _ : state) {
    FILE *f = std::fopen(m.path.c_str(), "re");
    if (f == nullptr || std::fgets(out, sizeof out, f) == nullptr) state.SkipWithError("read failed");
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MirrorRead_PlainFopenFgets);

}  // namespace

BENCHMARK_MAIN();
