// The bare C call that the Python module's call overhead is compared with
// (bench/python_bench.py reads this program's figure).
#include <quoncore.h>

static void BM_PyCall_QUONErrText(benchmark::State &state) {
  int code = ERR_KEY_NOT_FOUND;
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(QUONErrText(code));
  }
}
BENCHMARK(BM_PyCall_QUONErrText);

BENCHMARK_MAIN();
