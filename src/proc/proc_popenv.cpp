#include <quoncore/proc.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/apparmor.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "proc/detail/credentials.hpp"
#include "internal/error.hpp"
#include "proc/detail/pipe_list.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_popen");

namespace {

struct Mode {
  bool read = false;
  bool write = false;
  bool outToPipe = true;
  bool errToPipe = false;
  bool keepCloexec = false;
  bool unconfined = false;
  bool credentials = false;
};

bool parse_mode(const char *s, Mode *m) {
  for (; *s != '\0'; ++s) {
    switch (*s) {
      case 'r': m->read = true; break;
      case 'w': m->write = true; break;
      case 'E': m->outToPipe = false; m->errToPipe = true; break;
      case 'B': m->outToPipe = true; m->errToPipe = true; break;
      case 'e': m->keepCloexec = true; break;
      case 'a': m->unconfined = true; break;
      case 'p': m->credentials = true; break;
      default: return false;
    }
  }
  return m->read != m->write;
}

struct ChildPlan {
  const Mode *mode;
  int childEnd;
  int callerEnd;
  bool apparmorEnabled;
  quon::CredentialsFn credentials;
};

[[noreturn]] void run_child(const ChildPlan &plan, const char *path, char *const argv[]) {
  const Mode &m = *plan.mode;
  if (m.unconfined && plan.apparmorEnabled && ::aa_change_onexec("unconfined") != 0)
    QUON_LOG(LOG_ERR, "AppArmor: change unconfined profile failed [%m]");
  if (m.read) {
    if (m.outToPipe && !quon::child::hand_on(plan.childEnd, 1)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
    if (m.errToPipe && !quon::child::hand_on(plan.childEnd, 2)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
  } else {
    if (!quon::child::hand_on(plan.childEnd, 0)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
  }
  // Everything the program does not get goes before /dev/null is opened,
  // so a caller short of descriptors still gets its child /dev/null. The
  // pipe's ends above 2 are copies now (those at 0-2 are replaced below).
  quon::pipes::close_listed_in_child();
  if (plan.childEnd > 2) ::close(plan.childEnd);
  if (plan.callerEnd > 2) ::close(plan.callerEnd);
  if (m.read)
    quon::child::null_or_closed_stdio(true, !m.outToPipe, !m.errToPipe);
  else
    quon::child::null_or_closed_stdio(false, true, true);
  if (m.credentials && !quon::credentials_allow(plan.credentials, path)) ::_exit(127);
  ::execv(path, argv);
  ::_exit(127);
}

}  // namespace

extern "C" QUON_API FILE *QLIBCPopenv(const char *szPath, const char *szMode, char *const argv[]) {
  QUON_REQUIRE(szPath != nullptr && szMode != nullptr && argv != nullptr, nullptr);
  Mode mode;
  QUON_REQUIRE(parse_mode(szMode, &mode), nullptr);

  // Decided here, not in the child: loading a library or probing the
  // system is no business of a freshly forked child.
  ChildPlan plan{&mode, -1, -1, mode.unconfined && ::aa_is_enabled() != 0, nullptr};
  if (mode.credentials) {
    const char *why = nullptr;
    plan.credentials = quon::credentials_function(&why);
    if (why != nullptr) QUON_LOG(LOG_ERR, "%s", why);
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    QUON_SET_ERR(ERR_UNKNOWN);
    return nullptr;
  }
  quon::UniqueFd mine(mode.read ? ends[0] : ends[1]);
  quon::UniqueFd theirs(mode.read ? ends[1] : ends[0]);
  plan.childEnd = theirs.get();
  plan.callerEnd = mine.get();

  quon::MallocPtr<quon::pipes::Record> rec(
      static_cast<quon::pipes::Record *>(std::calloc(1, sizeof(quon::pipes::Record))));
  if (!rec) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // The stream exists before the child does: a failure here leaves no child
  // behind to reap.
  quon::UniqueFile stream(::fdopen(mine.get(), mode.read ? "r" : "w"));
  if (!stream) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return nullptr;
  }
  const int myFd = mine.release();  // owned by the stream now

  quon::SpinLock &lock = quon::pipes::lock();
  lock.lock();
  const pid_t pid = ::fork();
  lock.unlock();
  if (pid == 0) run_child(plan, szPath, argv);

  theirs.reset();
  if (pid < 0) {
    QUON_SET_ERR(ERR_FORK_FAILED);
    return nullptr;
  }
  rec->stream = stream.get();
  rec->pid = pid;
  rec->fd = myFd;

  // Clearing close-on-exec and listing the pipe in one hold of the lock: a
  // pipe child forked by another thread meanwhile either inherits the end
  // with close-on-exec still set or finds it in the list and closes it.
  lock.lock();
  int flagFailed = 0;
  if (!mode.keepCloexec) {
    const int fl = ::fcntl(myFd, F_GETFD);
    if (fl < 0 || ::fcntl(myFd, F_SETFD, fl & ~FD_CLOEXEC) != 0) flagFailed = errno;
  }
  quon::pipes::push(rec.release());
  lock.unlock();
  if (flagFailed != 0) {
    errno = flagFailed;
    QUON_LOG(LOG_ERR, "fcntl failed, %m");
  }
  return stream.release();
}
