#include <quoncore/proc.h>

#include <cstdio>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_set_oom_score");

extern "C" QUON_API int QLIBCProcOomScoreSet(int score) {
  QUON_REQUIRE(score >= -1000 && score <= 1000, -1);
  quon::UniqueFile f(std::fopen("/proc/self/oom_score_adj", "we"));
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // The kernel judges the value only when the buffered text reaches it, at
  // the flush inside the close: a refused value shows there.
  const int printed = std::fprintf(f.get(), "%d\n", score);
  const int closed = quon::close_checked(f);
  if (printed < 0 || closed != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}
