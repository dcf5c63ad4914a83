// The string containers against the standard library doing the same work on
// the same data: table insert and look-up against std::unordered_map, list
// push, sort and search against std::vector<std::string>.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names like those of configuration keys, in random order.
std::vector<std::string> keys_of(size_t n) {
  std::vector<std::string> k;
  // 7919 shares no factor with 100000, so the names are distinct for up to 100000 keys. For
  // example, i = 13 gives 102947 and so "opt_2947".
  for (size_t i = 0; i < n; ++i) k.push_back("opt_" + std::to_string(i * 7919 % 100000));
  // A generator seeded the same way on each call gives both sides of a comparison the same order.
  std::shuffle(k.begin(), k.end(), std::mt19937(7));
  return k;
}

// The caller owns the result and must release it with QLIBCSzHashFree. The table is passed to the
// setter by address, so h must be read again after each call and no older copy of the pointer
// kept.
SzHash *table_of(const std::vector<std::string> &keys) {
  SzHash *h = QLIBCSzHashAlloc(0);
  for (const auto &k : keys) QLIBCSzHashSetValue(&h, k.c_str(), "value");
  return h;
}

void BM_HashLookup_QLIBCSzHashGetValue(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  SzHash *h = table_of(keys);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QLIBCSzHashGetValue(h, keys[i].c_str()));
    // Wraps by comparison instead of a remainder, which keeps a division out of the timed loop.
    if (++i == keys.size()) i = 0;
  }
  QLIBCSzHashFree(h);
}
BENCHMARK(BM_HashLookup_QLIBCSzHashGetValue)->Arg(16)->Arg(1000);

void BM_HashLookup_StdUnorderedMap(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, std::string> m;
  for (const auto &k : keys) m[k] = "value";
  size_t i = 0;
  for (auto _ : state) {
    // The keys are already std::string, so the look-up builds no temporary; the library's side is
    // handed the C string.
    benchmark::DoNotOptimize(m.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_HashLookup_StdUnorderedMap)->Arg(16)->Arg(1000);

void BM_HashInsert_QLIBCSzHashSetValue(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Allocation, growth and release all fall inside the timing, matching the map below, which is
    // built and destroyed within each round.
    SzHash *h = table_of(keys);
    benchmark::DoNotOptimize(h);
    QLIBCSzHashFree(h);
  }
}
BENCHMARK(BM_HashInsert_QLIBCSzHashSetValue)->Arg(16)->Arg(1000);

void BM_HashInsert_StdUnorderedMap(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> m;
    for (const auto &k : keys) m[k] = "value";
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_HashInsert_StdUnorderedMap)->Arg(16)->Arg(1000);

void BM_ListPush_QLIBCSzListPush(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    SzList *l = QLIBCSzListAlloc(0);
    // The list goes in by address for the same reason as the table in table_of: a push may replace
    // the pointer.
    for (const auto &k : keys) QLIBCSzListPush(&l, k.c_str());
    benchmark::DoNotOptimize(l);
    QLIBCSzListFree(l);
  }
}
BENCHMARK(BM_ListPush_QLIBCSzListPush)->Arg(16)->Arg(1000);

void BM_ListPush_StdVector(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> v;
    // Building from c_str() makes the vector measure each length again, since the list's push also
    // receives only a pointer.
    for (const auto &k : keys) v.emplace_back(k.c_str());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ListPush_StdVector)->Arg(16)->Arg(1000);

// Each round sorts a fresh unsorted copy: the list's header and slots are
// copied (its texts stay where they are), the vector copy-assigned.
void BM_ListSort_QLIBCSzListSortItems(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  SzList *base = QLIBCSzListAlloc(0);
  for (const auto &k : keys) QLIBCSzListPush(&base, k.c_str());
  // Bytes up to the end of the used slots: 32 for the header plus one pointer per item, so 8032
  // for 1000 items with 8-byte pointers. The 32 must match where pszItem starts in SzList.
  size_t head = 32 + sizeof(char *) * static_cast<size_t>(base->nItem);
  std::vector<char> work(head);
  auto *l = reinterpret_cast<SzList *>(work.data());
  for (auto _ : state) {
    // Restores the unsorted order; without it every round after the first would sort sorted input.
    std::memcpy(l, base, head);
    QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
    benchmark::DoNotOptimize(l->pszItem[0]);
  }
  // Freed only after the loop, because the slots in work still point at the texts of base. The
  // copy itself belongs to the vector and must not go to QLIBCSzListFree.
  QLIBCSzListFree(base);
}
BENCHMARK(BM_ListSort_QLIBCSzListSortItems)->Arg(16)->Arg(1000);

void BM_ListSort_StdSort(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  std::vector<std::string> v = keys;
  for (auto _ : state) {
    // Assigning to the same vector lets it reuse storage from the round before. The copy is timed,
    // as the memcpy is on the list's side.
    v = keys;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_ListSort_StdSort)->Arg(16)->Arg(1000);

void BM_ListSearch_QLIBCSzListFind(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  SzList *l = QLIBCSzListAlloc(0);
  // The sort is requested while the list is still empty and none follows the pushes, so the
  // look-ups below depend on how a push treats a list sorted earlier.
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  for (const auto &k : keys) QLIBCSzListPush(&l, k.c_str());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QLIBCSzListFind(l, keys[i].c_str()));
    if (++i == keys.size()) i = 0;
  }
  QLIBCSzListFree(l);
}
BENCHMARK(BM_ListSearch_QLIBCSzListFind)->Arg(16)->Arg(1000);

void BM_ListSearch_StdLowerBound(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  std::vector<std::string> v = keys;
  // Only v is sorted; keys stays shuffled, so the searches jump about instead of walking the
  // vector in order.
  std::sort(v.begin(), v.end());
  size_t i = 0;
  for (auto _ : state) {
    auto it = std::lower_bound(v.begin(), v.end(), keys[i]);
    // lower_bound returns the first element not less than the key, so a hit needs the end check
    // and then the equality test.
    benchmark::DoNotOptimize(it != v.end() && *it == keys[i]);
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_ListSearch_StdLowerBound)->Arg(16)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
