// Included into every benchmark program (compiler option -include): under the
// instruction-count run (bench/run) every benchmark runs a fixed number of
// iterations, so two runs with different counts give the cost of one
// iteration without the set-up around the loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace quon_bench {

inline void fixed_iterations(::benchmark::internal::Benchmark *b) {
  if (const char *n = std::getenv("QUON_BENCH_ITERATIONS")) b->Iterations(std::atoll(n));
}

}  // namespace quon_bench

// BENCHMARK(fn) as the library defines it, plus the hook above.
#undef BENCHMARK
#define BENCHMARK(...)                                                                   \
  BENCHMARK_PRIVATE_DECLARE(_benchmark_) =                                               \
      (::benchmark::internal::RegisterBenchmarkInternal(                                 \
           new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__)) \
           ->Apply(::quon_bench::fixed_iterations))
