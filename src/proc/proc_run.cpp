/*
 * Checks a request to run a program, settles which path to execute, and hands the request with two
 * output sinks to quon::run::run, which fills the caller's result.
 */
#include <quoncore/ext.h>

#include <cstring>

#include "internal/outcome.hpp"
#include "internal/raii.hpp"
#include "proc/detail/run_capture.hpp"

QUON_UNIT("proc_run");

namespace {
constexpr unsigned kKnownFlags = QUON_RUN_SEARCH_PATH | QUON_RUN_MERGE_STDERR | QUON_RUN_INHERIT_STDIN |
                                 QUON_RUN_INHERIT_STDOUT | QUON_RUN_INHERIT_STDERR;
}

extern "C" QUON_API int QUONProcRun(char *const argv[], char *const envp[], unsigned int flags,
                                    int msTimeout, char *pOut, size_t cbOut, char *pErr, size_t cbErr,
                                    QuonRunResult *pResult) {
  QUON_REQUIRE(argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0' && pResult != nullptr, -1);
  // A timeout of 0 passes; any flag bit outside the known set is refused.
  QUON_REQUIRE(msTimeout >= 0 && (flags & ~kKnownFlags) == 0, -1);
  QUON_REQUIRE((pOut != nullptr || cbOut == 0) && (pErr != nullptr || cbErr == 0), -1);
  *pResult = QuonRunResult{};
  quon::run::Sink out{pOut, cbOut}, err{pErr, cbErr};
  out.finish();
  err.finish();

  // Owns the path found by the search, so it must outlive the run below.
  quon::MallocPtr<char> resolved;
  const char *path = argv[0];
  // A name with a slash, such as "./tool", is used as given. The program still sees its original
  // argv[0] either way.
  if ((flags & QUON_RUN_SEARCH_PATH) != 0 && std::strchr(argv[0], '/') == nullptr) {
    char *found = nullptr;
    if (const int o = quon::run::search_path(argv[0], &found)) QUON_FAIL_KEEPING_ERRNO(o, -1);
    resolved.reset(found);
    path = found;
  }
  const quon::run::Request req{path, argv, envp, flags, msTimeout};
  if (const int o = quon::run::run(req, out, err, *pResult)) QUON_FAIL_KEEPING_ERRNO(o, -1);
  return 0;
}
