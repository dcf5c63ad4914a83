#include <quoncore/proc.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "proc/detail/credentials.hpp"
#include "internal/error.hpp"
#include "proc/detail/pipe_list.hpp"
#include "internal/raii.hpp"
#include "proc/detail/start.hpp"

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

struct Wiring {
  const Mode *mode;
  int childEnd;
  int callerEnd;
};

// The child's standard streams: the pipe on the chosen ones, /dev/null on
// the others.
void wire(const void *ctx) noexcept {
  const Wiring &w = *static_cast<const Wiring *>(ctx);
  const Mode &m = *w.mode;
  if (m.read) {
    if (m.outToPipe && !quon::child::hand_on(w.childEnd, 1)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
    if (m.errToPipe && !quon::child::hand_on(w.childEnd, 2)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
  } else {
    if (!quon::child::hand_on(w.childEnd, 0)) QUON_LOG(LOG_ERR, "fcntl failed, %m");
  }
  // Everything the program does not get goes before /dev/null is opened
  // (the caller's other pipes are closed already), so a caller short of
  // descriptors still gets its child /dev/null. The pipe's ends above 2 are
  // copies now (those at 0-2 are replaced below).
  if (w.childEnd > 2) ::close(w.childEnd);
  if (w.callerEnd > 2) ::close(w.callerEnd);
  if (m.read)
    quon::child::null_or_closed_stdio(true, !m.outToPipe, !m.errToPipe);
  else
    quon::child::null_or_closed_stdio(false, true, true);
}

}  // namespace

extern "C" QUON_API FILE *QLIBCPopenv(const char *szPath, const char *szMode, char *const argv[]) {
  QUON_REQUIRE(szPath != nullptr && szMode != nullptr && argv != nullptr, nullptr);
  Mode mode;
  QUON_REQUIRE(parse_mode(szMode, &mode), nullptr);

  // Loaded here, not in the child: loading a library is no business of a
  // freshly forked child.
  quon::CredentialsFn credentials = nullptr;
  if (mode.credentials) {
    const char *why = nullptr;
    credentials = quon::credentials_function(&why);
    if (why != nullptr) QUON_LOG(LOG_ERR, "%s", why);
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    QUON_SET_ERR(ERR_UNKNOWN);
    return nullptr;
  }
  quon::UniqueFd mine(mode.read ? ends[0] : ends[1]);
  quon::UniqueFd theirs(mode.read ? ends[1] : ends[0]);
  const Wiring wiring{&mode, theirs.get(), mine.get()};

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

  const pid_t pid = quon::start_program({.path = szPath,
                                         .argv = argv,
                                         .flags = mode.credentials ? PROC_EXEC_CREDENTIALS : 0u,
                                         .flush = false,
                                         .failStatus = 127,
                                         .unconfined = mode.unconfined,
                                         .credentials = credentials,
                                         .wire = wire,
                                         .wireCtx = &wiring});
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
  quon::SpinLock &lock = quon::pipes::lock();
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
