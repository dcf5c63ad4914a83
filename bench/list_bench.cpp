// SzList against std::vector<std::string> doing the same work: pushing
// 1,000 and 100,000 texts into a fresh list (the larger one grows the block
// far past the sizes the allocator keeps in its heap), sorting 1,000
// shuffled texts, and finding texts in a sorted list of 10,000 by
// bisection.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Supplies the texts for paired benchmarks that push, sort and search in an SzList and in a vector
// of strings. Texts are made once per size and kept, so both sides of a pair read the very same
// strings, and making them stays outside the timed loops. The push pair times building and release
// together, the sort pair pauses the clock while copying its input, and the search pair sorts once
// and keeps the result for later calls. References handed out stay valid when another size is
// added, because std::map does not move its elements.
const std::vector<std::string> &texts(int n) {
  static std::map<int, std::vector<std::string>> cache;
  std::vector<std::string> &t = cache[n];
  if (t.empty()) {
    std::mt19937 rng(7);
    // The index at the end keeps the texts distinct even when the random part repeats, so a search
    // has exactly one match.
    for (int i = 0; i < n; ++i) t.push_back("share_" + std::to_string(rng() % 1000000) + "_" + std::to_string(i));
  }
  return t;
}

void BM_ListPush_QLIBCSzListPush(benchmark::State &state) {
  const auto &t = texts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SzList *l = QLIBCSzListAlloc(512);
    for (const auto &s : t)
      if (QLIBCSzListPush(&l, s.c_str()) < 0) state.SkipWithError("push failed");
    benchmark::DoNotOptimize(l);
    // Release is part of the timed work, as is the vector's destruction at the end of each round
    // below.
    QLIBCSzListFree(l);
  }
}
BENCHMARK(BM_ListPush_QLIBCSzListPush)->Arg(1000)->Arg(100000);

void BM_ListPush_StdVectorString(benchmark::State &state) {
  const auto &t = texts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> v;
    for (const auto &s : t) v.emplace_back(s.c_str());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_ListPush_StdVectorString)->Arg(1000)->Arg(100000);

// The caller owns the list and frees it with QLIBCSzListFree.
SzList *filled_list(const std::vector<std::string> &t) {
  SzList *l = QLIBCSzListAlloc(512);
  for (const auto &s : t) QLIBCSzListPush(&l, s.c_str());
  return l;
}

// Sorting: both sides copy the unsorted texts first (untimed), then sort.
void BM_ListSort_QLIBCSzListSortItems(benchmark::State &state) {
  const auto &t = texts(1000);
  for (auto _ : state) {
    state.PauseTiming();
    // A new list for each round, since the sort works in place and would otherwise meet its own
    // sorted result.
    SzList *l = filled_list(t);
    state.ResumeTiming();
    QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
    benchmark::DoNotOptimize(l);
    // Stops the clock again so that freeing the texts does not count as sorting.
    state.PauseTiming();
    QLIBCSzListFree(l);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListSort_QLIBCSzListSortItems);

void BM_ListSort_StdSortVectorString(benchmark::State &state) {
  const auto &t = texts(1000);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> v(t);
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_ListSort_StdSortVectorString);

void BM_ListFind_QLIBCSzListFind(benchmark::State &state) {
  const auto &t = texts(10000);
  // Static, because the library may call this function several times while it settles the
  // iteration count; the list is filled and sorted only on the first call.
  static SzList *l = [&] {
    SzList *x = filled_list(t);
    QLIBCSzListSortItems(x, SZLIST_SORT_STRCMP);
    return x;
  }();
  size_t i = 0;
  for (auto _ : state) {
    const int idx = QLIBCSzListFind(l, t[i].c_str());
    if (idx < 0) state.SkipWithError("not found");
    benchmark::DoNotOptimize(idx);
    // 7919 shares no factor with 10000, so the steps 0, 7919, 5838 and so on reach every text
    // before one repeats. The vector's search uses the same order.
    i = (i + 7919) % t.size();
  }
}
BENCHMARK(BM_ListFind_QLIBCSzListFind);

void BM_ListFind_StdLowerBound(benchmark::State &state) {
  const auto &t = texts(10000);
  static const std::vector<std::string> v = [&] {
    std::vector<std::string> x(t);
    std::sort(x.begin(), x.end());
    return x;
  }();
  size_t i = 0;
  for (auto _ : state) {
    // The comparison takes the C string directly, so no std::string is built for each probe and
    // both sides start from the same kind of argument.
    auto it = std::lower_bound(v.begin(), v.end(), t[i].c_str(),
                               [](const std::string &a, const char *b) { return a.compare(b) < 0; });
    // lower_bound also returns a position for an absent text, so equality has to be tested.
    if (it == v.end() || *it != t[i]) state.SkipWithError("not found");
    benchmark::DoNotOptimize(it);
    i = (i + 7919) % t.size();
  }
}
BENCHMARK(BM_ListFind_StdLowerBound);

}  // namespace

BENCHMARK_MAIN();
