// The first transforms of a process racing each other: the tables are built
// once and every thread sees them complete. Its own program, so nothing
// transformed before.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bdb/detail/db185.h"

namespace {
std::vector<unsigned char> encode(const std::vector<unsigned char> &in) {
  DBT src{const_cast<unsigned char *>(in.data()), in.size()};
  std::vector<unsigned char> out(in.size());
  void *p = out.data();
  size_t cb = out.size();
  if (QLIBCDBTEncode(&src, &p, &cb) != 0) out.clear();
  return out;
}
}  // namespace

TEST(RecordEncodingRace, FirstTransformsInManyThreadsAgree) {
  std::vector<unsigned char> plain(4096);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);
  constexpr int kThreads = 8;
  std::vector<std::vector<unsigned char>> results(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      results[t] = encode(plain);
    });
  for (auto &th : threads) th.join();
  const auto reference = encode(plain);
  ASSERT_EQ(reference.size(), plain.size());
  EXPECT_NE(reference, plain);
  for (const auto &r : results) EXPECT_EQ(r, reference);
  EXPECT_EQ(encode(reference), plain);
}
