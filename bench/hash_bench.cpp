// The string hash table against std::unordered_map<std::string, std::string>
// doing the same work on the same keys: look-ups of present keys, and
// filling a fresh table (growth included). The list's benchmarks are in
// list_bench.cpp.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names like those of configuration keys, in random order.
std::vector<std::string> keys_of(size_t n) {
  std::vector<std::string> k;
  for (size_t i = 0; i < n; ++i) k.push_back("opt_" + std::to_string(i * 7919 % 100000));
  std::shuffle(k.begin(), k.end(), std::mt19937(7));
  return k;
}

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
    benchmark::DoNotOptimize(m.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_HashLookup_StdUnorderedMap)->Arg(16)->Arg(1000);

void BM_HashInsert_QLIBCSzHashSetValue(benchmark::State &state) {
  auto keys = keys_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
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

}  // namespace

BENCHMARK_MAIN();
