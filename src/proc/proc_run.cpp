#include <quoncore/ext.h>

#include <csignal>

#include "internal/outcome.hpp"
#include "proc/detail/run_capture.hpp"

QUON_UNIT("proc_run");

extern "C" QUON_API int QUONProcRun(char *const argv[], char *const envp[], unsigned int flags,
                                    int msTimeout, char *pOut, size_t cbOut, char *pErr, size_t cbErr,
                                    QuonRunResult *pResult) {
  QUON_REQUIRE(argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0' && pResult != nullptr, -1);
  QUON_REQUIRE(msTimeout >= 0 && (flags & ~quon::run::kKnownFlags) == 0, -1);
  QUON_REQUIRE((pOut != nullptr || cbOut == 0) && (pErr != nullptr || cbErr == 0), -1);
  *pResult = QuonRunResult{};
  quon::run::Sink out{pOut, cbOut}, err{pErr, cbErr};
  // The limit kills the whole group at once.
  const quon::run::Request req{.envp = envp,
                               .flags = flags,
                               .nsTimeout = static_cast<long long>(msTimeout) * 1000000,
                               .signal = SIGKILL,
                               .nsKillAfter = -1};
  quon::run::Ended end{};
  if (const int o = quon::run::run_argv(argv, req, out, err, end)) QUON_FAIL_KEEPING_ERRNO(o, -1);
  if (end.timedOut)
    pResult->nEnd = QUON_RUN_TIMEOUT;  // nStatus 0
  else
    pResult->nEnd = quon::run::child_end(end, &pResult->nStatus);
  pResult->cbOut = out.stored;
  pResult->cbErr = err.stored;
  pResult->cbOutTotal = out.total;
  pResult->cbErrTotal = err.total;
  return 0;
}
