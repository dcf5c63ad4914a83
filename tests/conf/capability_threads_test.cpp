// Threads racing on the first call of remembered predicates: each may
// evaluate, all must see the one answer, and (under ThreadSanitizer) the
// mark and answer are published without a data race.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <thread>
#include <vector>

#include "conf_child.hpp"

TEST(CapabilityThreads, FirstCallRaceGivesOneAnswer) {
  conf_test::set_info_files(
      "supportraid=\"yes\"\nsupportsas=\"YES\"\nmaxdisks=\"12\"\nk7_pxm=\"yes\"\n", "");
  int rc = conf_test::in_child([] {
    constexpr int kThreads = 8;
    std::atomic<int> go{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        while (go.load() == 0) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          if (QLIBCSupportRAID() != 1 || QLIBCSupportSAS() != 1 || QLIBCMaxDiskGet() != 12 ||
              QLIBCIsKPXM() != 1 || QLIBCSupportNVMe() != 0)
            wrong.fetch_add(1);
        }
      });
    go.store(1);
    for (auto &t : threads) t.join();
    return wrong.load() == 0 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}
