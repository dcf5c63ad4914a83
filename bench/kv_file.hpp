// A key/value file of n lines ("key_<i>=\"value number <i>\"") in a fresh
// directory under /tmp, removed at exit; one per size for the whole run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace quon_bench {

struct KvFile {
  std::string dir, path;
  explicit KvFile(int lines) {
    char tmpl[] = "/tmp/quon-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/kv.conf";
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < lines; ++i) out << "key_" << i << "=\"value number " << i << "\"\n";
  }
  ~KvFile() {
    unlink(path.c_str());
    unlink((path + ".tmp").c_str());
    rmdir(dir.c_str());
  }
  KvFile(const KvFile &) = delete;
  KvFile &operator=(const KvFile &) = delete;
};

inline const KvFile &kv_file(int lines) {
  static std::map<int, std::unique_ptr<KvFile>> files;
  auto &f = files[lines];
  if (!f) f = std::make_unique<KvFile>(lines);
  return *f;
}

}  // namespace quon_bench
