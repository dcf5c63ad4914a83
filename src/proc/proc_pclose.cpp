#include <quoncore/proc.h>

#include <cerrno>
#include <cstdlib>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "proc/detail/pipe_list.hpp"

QUON_UNIT("proc_popen");

extern "C" QUON_API int QLIBCPclose(FILE *fp) {
  QUON_REQUIRE(fp != nullptr, -1);
  quon::SpinLock &lock = quon::pipes::lock();
  lock.lock();
  const bool ours = quon::pipes::contains(fp);
  lock.unlock();
  if (!ours) {
    QUON_SET_ERR(ERR_CLOSE_FAILED);
    return -1;
  }
  // Pending output goes out before the lock is taken: a child that does not
  // read may block this flush, and must not block every other thread's
  // pipes with it. The close under the lock then has nothing left to write.
  std::fflush(fp);

  lock.lock();
  quon::pipes::Record *rec = quon::pipes::take(fp);
  if (rec != nullptr) std::fclose(fp);
  lock.unlock();
  if (rec == nullptr) {  // another thread closed it meanwhile
    QUON_SET_ERR(ERR_CLOSE_FAILED);
    return -1;
  }
  const pid_t pid = rec->pid;
  std::free(rec);

  int status = 0;
  if (quon::wait_for(pid, &status) < 0) {
    // Reaped elsewhere (SIGCHLD ignored, say): the status is unknown, which
    // must not read as a clean exit.
    QUON_SET_ERR(ERR_CLOSE_FAILED);
    return -1;
  }
  return status;
}
