// Threads of one process editing distinct keys of one file at once: each
// edit opens its own description of the file, so the edit lock keeps them
// apart as it keeps processes apart, and every edit lands.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quon_test.hpp"

namespace {

// Runs the same race for two setters, one for plain keys and one for keys in a section, each
// paired with a getter. Six threads write 20 keys each to one fresh file; once they are joined,
// the main thread reads back all 120 and counts refused edits and lost values separately.
TEST(EditLockThreads, ThreadsEditingDistinctKeysAllLand) {
  constexpr int kThreads = 6, kEdits = 20;
  struct Case {
    const char *name;
    const char *before;
    std::function<bool(const char *path, const std::string &key, const std::string &value)> set;
    std::function<bool(const char *path, const std::string &key, const std::string &value)> holds;
  } cases[] = {
      {"QLIBCFileSetKeyValue", "# keys\n",
       [](const char *p, const std::string &k, const std::string &v) {
         return QLIBCFileSetKeyValue(p, k.c_str(), v.c_str(), nullptr) == 1;
       },
       [](const char *p, const std::string &k, const std::string &v) {
         char out[64] = {};
         // A found value returns its length plus one, so "v7" gives 3, and a missing key gives 0.
         return QLIBCFileGetKeyValue(p, k.c_str(), out, sizeof out, 0) > 0 && v == out;
       }},
      {"QUONFileSectionSet", "[s]\nseed=1\n",
       [](const char *p, const std::string &k, const std::string &v) {
         return QUONFileSectionSet(p, "s", k.c_str(), v.c_str()) >= 0;
       },
       [](const char *p, const std::string &k, const std::string &v) {
         char out[64] = {};
         return QLIBCFileGetSectionValue(p, "s", k.c_str(), out, sizeof out) == 0 && v == out;
       }},
  };
  for (const Case &c : cases) {
    quon_test::TempDir dir;
    const std::string path = dir.file("f.conf");
    quon_test::write_file(path, c.before);
    std::atomic<int> failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it; the rest is by reference and outlives
    // the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int j = 0; j < kEdits; ++j)
          if (!c.set(path.c_str(), "k" + std::to_string(t) + "_" + std::to_string(j), "v" + std::to_string(j)))
            failed.fetch_add(1);
      });
    // Threads yield until this store, so early ones cannot finish before later ones exist.
    go.store(true);
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, failed.load()) << c.name;
    // Catches an edit that reported success but was overwritten by another thread's.
    int lost = 0;
    for (int t = 0; t < kThreads; ++t)
      for (int j = 0; j < kEdits; ++j)
        lost += c.holds(path.c_str(), "k" + std::to_string(t) + "_" + std::to_string(j), "v" + std::to_string(j)) ? 0 : 1;
    EXPECT_EQ(0, lost) << c.name << ": of " << kThreads * kEdits;
  }
}

}  // namespace
