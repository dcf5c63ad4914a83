#include <quoncore/ext.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include "internal/outcome.hpp"
#include "proc/detail/run_capture.hpp"

QUON_UNIT("proc_run_ex");

namespace {

constexpr double kLongestLimit = 1e9;  // seconds: 31 years, far inside the clock's range

// Whether the caller's structure of cbSize bytes at p holds what this
// library knows of it (known bytes) and nothing it does not know.
bool size_fits(const void *p, size_t cbSize, size_t known) {
  if (cbSize < known) return false;
  const auto *bytes = static_cast<const unsigned char *>(p);
  for (size_t i = known; i < cbSize; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

long long to_ns(double seconds) { return static_cast<long long>(std::ceil(seconds * 1e9)); }

}  // namespace

extern "C" QUON_API int QUONProcRunEx(char *const argv[], const QuonRunOptions *pOpts, QuonRunExResult *pResult) {
  QUON_REQUIRE(argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0', -1);
  QUON_REQUIRE(pOpts != nullptr && size_fits(pOpts, pOpts->cbSize, sizeof *pOpts), -1);
  QUON_REQUIRE(pResult != nullptr && pResult->cbSize >= sizeof *pResult, -1);
  const QuonRunOptions &o = *pOpts;
  QUON_REQUIRE((o.fFlags & ~quon::run::kKnownFlags) == 0, -1);
  QUON_REQUIRE(std::isfinite(o.dTimeout) && o.dTimeout >= 0 && !std::isnan(o.dKillAfter), -1);
  QUON_REQUIRE(o.nSignal >= 0 && o.nSignal < NSIG, -1);
  QUON_REQUIRE((o.pOut != nullptr || o.cbOut == 0) && (o.pErr != nullptr || o.cbErr == 0), -1);

  const size_t cbResult = pResult->cbSize;
  std::memset(pResult, 0, sizeof *pResult);
  pResult->cbSize = cbResult;
  quon::run::Sink out{o.pOut, o.cbOut}, err{o.pErr, o.cbErr};
  const double limit = o.dTimeout < kLongestLimit ? o.dTimeout : kLongestLimit;
  const double killAfter = o.dKillAfter == 0 ? QUON_RUN_KILL_AFTER_DEFAULT : o.dKillAfter;
  const quon::run::Request req{
      .envp = o.envp,
      .flags = o.fFlags,
      .nsTimeout = limit > 0 ? to_ns(limit) : 0,  // rounded up: never 0 for a limit
      .signal = o.nSignal != 0 ? o.nSignal : SIGTERM,
      .nsKillAfter = killAfter < 0 ? -1 : to_ns(killAfter < kLongestLimit ? killAfter : kLongestLimit)};
  quon::run::Ended end{};
  if (const int e = quon::run::run_argv(argv, req, out, err, end)) QUON_FAIL_KEEPING_ERRNO(e, -1);
  pResult->nChildEnd = quon::run::child_end(end, &pResult->nStatus);
  pResult->nEnd = end.timedOut ? QUON_RUN_TIMEOUT : pResult->nChildEnd;
  pResult->bKilled = end.killed ? 1 : 0;
  pResult->cbOut = out.stored;
  pResult->cbErr = err.stored;
  pResult->cbOutTotal = out.total;
  pResult->cbErrTotal = err.total;
  return 0;
}
