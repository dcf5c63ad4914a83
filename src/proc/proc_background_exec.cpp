/*
 * Starts a program in a session of its own with null stdio and returns its pid without waiting, so
 * the caller has to reap it. A spawn is tried first; when it yields no child, a fork repeats the
 * same preparation by hand.
 */
#include <quoncore/proc.h>

#include <unistd.h>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "internal/lock_files.hpp"
#include "proc/detail/pipe_list.hpp"
#include "proc/detail/spawn.hpp"

QUON_UNIT("proc_background_exec");

extern "C" QUON_API int QLIBCBackgroundExec(const char *szPath, const char *szArg1,
                                            const char *szArg2, const char *szArg3,
                                            const char *szArg4) {
  QUON_REQUIRE(szPath != nullptr, -1);
  // The first NULL ends the vector, so later arguments are never passed.
  char *argv[] = {const_cast<char *>(szPath), const_cast<char *>(szArg1),
                  const_cast<char *>(szArg2), const_cast<char *>(szArg3),
                  const_cast<char *>(szArg4), nullptr};

  pid_t pid = quon::try_spawn({.path = szPath, .argv = argv, .nullStdio = true, .setsid = true});
  if (pid > 0) return pid;
  // A program that cannot be executed also lands here: the caller still gets a pid, and that child
  // then exits with 255.
  pid = quon::pipes::fork_with_list();
  if (pid < 0) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  if (pid == 0) {
    quon::child::null_stdio();
    quon::close_lock_files_for_exec();
    quon::pipes::close_listed_in_child();
    ::setsid();
    ::execv(szPath, argv);
    ::_exit(255);
  }
  return pid;
}
