// Rewriting and sectioned look-up against the obvious hand-written code doing
// the same work in the same run:
// - one key set in a 1,000-line file against writing the same new content to
//   a temporary file, fsync and rename (what any careful program does), the
//   same with the directory sync the library adds, and the whole job by hand
//   (read, rewrite, fsync, rename, directory sync);
// - one value read from the last of 1,000 sections against a getline scan
//   for the head and then the key.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Dir {
  std::string path;
  Dir() {
    // Beside the build, on a real file system: fsync must cost what it costs.
    char tmpl[] = "quon-bench.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

const Dir &dir() {
  static Dir d;
  return d;
}

std::string kv_content(int lines, const char *middleValue) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += "key_" + std::to_string(i) + "=";
    s += i == lines / 2 ? middleValue : "\"value number " + std::to_string(i) + "\"";
    s += "\n";
  }
  return s;
}

void BM_SetKey_QLIBCFileSetKeyValue(benchmark::State &state) {
  const std::string path = dir().path + "/set.conf";
  std::ofstream(path) << kv_content(1000, "a");
  const char *values[] = {"a", "b"};
  int i = 0;
  for (auto _ : state)
    if (QLIBCFileSetKeyValue(path.c_str(), "key_500", values[++i & 1], nullptr) != 1)
      state.SkipWithError("set failed");
}
BENCHMARK(BM_SetKey_QLIBCFileSetKeyValue)->UseRealTime();

// Writes the next version whole beside the file, syncs and renames it; with
// dirSync also syncs the directory afterwards.
void hand_written_rewrite(benchmark::State &state, const char *name, bool dirSync) {
  const std::string path = dir().path + "/" + name;
  const std::string versions[] = {kv_content(1000, "a"), kv_content(1000, "b")};
  std::ofstream(path) << versions[0];
  int i = 0;
  for (auto _ : state) {
    const std::string &content = versions[++i & 1];
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
      state.SkipWithError("hand-written rewrite failed");
    if (!dirSync) continue;
    int dfd = open(dir().path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || fsync(dfd) != 0) state.SkipWithError("directory sync failed");
    close(dfd);
  }
}

void BM_SetKey_HandWrittenWriteFsyncRename(benchmark::State &state) {
  hand_written_rewrite(state, "hand.conf", false);
}
BENCHMARK(BM_SetKey_HandWrittenWriteFsyncRename)->UseRealTime();

// Equal durability: the directory sync the library adds so that a power cut
// after the rename cannot bring the old file back.
void BM_SetKey_HandWrittenWriteFsyncRenameDirSync(benchmark::State &state) {
  hand_written_rewrite(state, "handdir.conf", true);
}
BENCHMARK(BM_SetKey_HandWrittenWriteFsyncRenameDirSync)->UseRealTime();

// The whole job by hand with equal durability: read the file line by line,
// write it to a temporary file with the key's line replaced, fsync, rename,
// sync the directory.
void BM_SetKey_HandWrittenReadRewriteFsyncRenameDirSync(benchmark::State &state) {
  const std::string path = dir().path + "/handread.conf";
  std::ofstream(path) << kv_content(1000, "a");
  const char *values[] = {"a", "b"};
  int i = 0;
  for (auto _ : state) {
    const std::string line = std::string("key_500=\"") + values[++i & 1] + "\"\n";
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    FILE *in = std::fopen(path.c_str(), "re");
    FILE *out = fd < 0 ? nullptr : fdopen(fd, "w");
    if (in == nullptr || out == nullptr) state.SkipWithError("open failed");
    char *buf = nullptr;
    size_t cap = 0;
    while (getline(&buf, &cap, in) > 0) std::fputs(std::strncmp(buf, "key_500=", 8) == 0 ? line.c_str() : buf, out);
    std::free(buf);
    std::fclose(in);
    if (std::fflush(out) != 0 || fsync(fd) != 0 || std::fclose(out) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
      state.SkipWithError("hand-written rewrite failed");
    int dfd = open(dir().path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || fsync(dfd) != 0) state.SkipWithError("directory sync failed");
    close(dfd);
  }
}
BENCHMARK(BM_SetKey_HandWrittenReadRewriteFsyncRenameDirSync)->UseRealTime();

const std::string &sectioned() {
  static const std::string path = [] {
    std::string p = dir().path + "/sections.conf";
    std::ofstream out(p);
    for (int s = 0; s < 1000; ++s) {
      out << "[section_" << s << "]\n";
      for (int k = 0; k < 5; ++k) out << "key_" << k << " = value " << s << "." << k << "\n";
    }
    return p;
  }();
  return path;
}

void BM_SectionLookup_QLIBCFileGetSectionValue(benchmark::State &state) {
  const std::string &path = sectioned();
  char out[64];
  for (auto _ : state) {
    if (QLIBCFileGetSectionValue(path.c_str(), "section_999", "key_4", out, sizeof out) != 0)
      state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SectionLookup_QLIBCFileGetSectionValue);

void BM_SectionLookup_PlainScan(benchmark::State &state) {
  const std::string &path = sectioned();
  char out[64];
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "re");
    char *line = nullptr;
    size_t cap = 0;
    bool in = false, found = false;
    while (!found && getline(&line, &cap, f) >= 0) {
      if (line[0] == '[') {
        if (in) break;
        in = std::strcmp(line, "[section_999]\n") == 0;
      } else if (in && std::strncmp(line, "key_4", 5) == 0) {
        char *v = std::strchr(line, '=') + 1;
        while (*v == ' ') ++v;
        v[std::strcspn(v, "\n")] = '\0';
        std::snprintf(out, sizeof out, "%s", v);
        found = true;
      }
    }
    std::free(line);
    std::fclose(f);
    if (!found) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SectionLookup_PlainScan);

}  // namespace

BENCHMARK_MAIN();
