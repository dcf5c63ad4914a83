/*
 * Holds a lock while a command runs, or locks a descriptor the caller has opened. run reduces the
 * operands to one target and a command, then chooses the form: a bare number is a descriptor,
 * --file or a slash makes a path, anything else is a list of lock names. The path and name forms
 * both go through run_command, which forks, executes and waits, and they release the lock
 * afterwards. How they release it depends on -o, because children of the command may still share
 * the lock.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "lock", "run a command while holding named locks or a lock on a file",
    "usage: quonctl lock [OPTIONS] NAME[,NAME...] COMMAND [ARGS...]\n"
    "       quonctl lock [OPTIONS] PATH COMMAND [ARGS...]\n"
    "       quonctl lock [OPTIONS] NAME|PATH -c SHELL-COMMAND\n"
    "       quonctl lock [OPTIONS] FD\n"
    "  Takes the lock, runs COMMAND, releases the lock and exits with\n"
    "  COMMAND's status (128+N when a signal N ended it).\n"
    "  NAME is a lock file's name without \"lock_\" (quoninfo, pw, gr, ...;\n"
    "  quonctl lock --list names them all). An operand holding a '/' is a\n"
    "  PATH (./NAME for a file of the current directory): a file, created\n"
    "  0644 if missing, or a directory; a final symbolic link is followed,\n"
    "  except in a world-writable sticky directory such as /tmp when the link\n"
    "  belongs neither to you nor to the directory's owner. FD (digits only)\n"
    "  locks a descriptor this shell opened (exec 9>FILE): the lock stays\n"
    "  with the descriptor after quonctl exits.\n"
    "  The options are flock(1)'s, with its meanings:\n"
    "  -x, -e, --exclusive   an exclusive lock (the default)\n"
    "  -s, --shared          a shared lock\n"
    "  -u, --unlock          release the lock of FD (descriptor form only)\n"
    "  -n, --nb, --nonblock  fail at once when the lock is held elsewhere\n"
    "  -w, --wait, --timeout SECONDS\n"
    "                        give up after SECONDS (fractions allowed: 0.5);\n"
    "                        default: wait as long as it takes\n"
    "  -E, --conflict-exit-code CODE\n"
    "                        exit status when the lock is not taken (default 1)\n"
    "  -o, --close           COMMAND does not hold the lock: it ends when\n"
    "                        quonctl does, even if COMMAND's children live on\n"
    "  -c, --command SHELL-COMMAND\n"
    "                        run SHELL-COMMAND through /bin/sh -c\n"
    "  --file PATH           PATH as the lock, whatever its name\n"
    "  --list                print the lock names, one a line\n"
    "  Exit CODE (default 1) when the lock is not taken in time, 1 when it\n"
    "  cannot be opened, 127 when COMMAND cannot be run, 2 on a usage error.\n",
    run};
const quonctl::Registrar kReg(kVerb);

// The lock names of the table, in its order.
void list_names() {
  // The table ends at the entry whose uBit is 0.
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    const char *base = std::strrchr(e->szPath, '/');
    base = base == nullptr ? e->szPath : base + 1;
    // Prints the name as the operand expects it: a path ending in /lock_pw gives pw, and a file
    // name without the prefix is printed whole.
    std::printf("%s\n", std::strncmp(base, "lock_", 5) == 0 ? base + 5 : base);
  }
}

// Runs cmd, keeping open in the child exactly the descriptors given (the
// others it inherits from quonctl are its own business), and waits for it.
int run_command(const std::vector<std::string> &cmd, const std::vector<int> &keep) {
  std::vector<char *> argv;
  // The array points into cmd, which must stay unchanged until the child has executed. The cast is
  // needed for execvp's signature; execvp does not alter the strings.
  for (const auto &a : cmd) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Writes out buffered text before the command starts, so that it cannot appear after the
  // command's own output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Clears close-on-exec in the child alone; the parent's descriptors keep the flag.
    for (int fd : keep) fcntl(fd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit then ends the child without running the exit handlers
    // or flushing the streams it inherited from the parent.
    std::fprintf(stderr, "quonctl lock: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  if (pid < 0) return quonctl::fail_because("lock", std::string("fork: ") + std::strerror(errno));
  int status = 0;
  // A signal handled by quonctl can interrupt the wait; the loop resumes it until the child's
  // status is there.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The shell's convention: a command that exits with 3 gives 3, one ended by signal 9 gives 128 +
  // 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Copies of the descriptors behind the named locks of bits, close-on-exec
// unless a child is to keep them: the library's fork handler closes the
// table's own streams in every child, while a copy shares the lock.
std::vector<int> named_lock_copies(unsigned bits) {
  std::vector<int> fds;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e)
    if ((e->uBit & bits) != 0 && e->pStream != nullptr) {
      // The lower bound 3 keeps a copy from landing on descriptors 0 to 2, which the command takes
      // for its standard streams.
      const int fd = fcntl(fileno(e->pStream), F_DUPFD_CLOEXEC, 3);
      if (fd >= 0) fds.push_back(fd);
    }
  return fds;
}

// An empty string is not a number, so it cannot be taken for a descriptor.
bool all_digits(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

int run(const std::vector<std::string> &args) {
  bool shared = false, exclusive = false, unlock = false, nonblock = false, close = false, list = false;
  std::string waitText, conflictText, shellCommand, file;
  quonctl::Options o(kVerb, args);
  // The spellings of an option share one variable, so the code below need not know which of them
  // was used.
  o.flag("-s", &shared).flag("--shared", &shared);
  o.flag("-x", &exclusive).flag("-e", &exclusive).flag("--exclusive", &exclusive);
  o.flag("-u", &unlock).flag("--unlock", &unlock);
  o.flag("-n", &nonblock).flag("--nb", &nonblock).flag("--nonblock", &nonblock);
  o.value("-w", &waitText).value("--wait", &waitText).value("--timeout", &waitText);
  o.value("-E", &conflictText).value("--conflict-exit-code", &conflictText);
  o.flag("-o", &close).flag("--close", &close);
  o.value("-c", &shellCommand).value("--command", &shellCommand);
  o.value("--file", &file).flag("--list", &list);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (list) {
    if (!o.operands.empty()) return quonctl::usage_error(kVerb, "--list takes no operand");
    list_names();
    return quonctl::kOk;
  }
  if (shared && exclusive) return quonctl::usage_error(kVerb, "-s and -x exclude each other");
  // ms has three meanings from here on: -1 waits without limit, 0 tries once, and a positive value
  // is the limit in milliseconds, so 0.5 becomes 500.
  long ms = -1;
  if (!waitText.empty() && !quonctl::parse_seconds_ms(waitText, INT_MAX, &ms))
    return quonctl::usage_error(kVerb, "bad --wait " + waitText + " (seconds, such as 5 or 0.5)");
  // Comes after --wait was read, so -n wins when both are given.
  if (nonblock) ms = 0;
  long conflict = 1;
  if (!conflictText.empty() && !quonctl::parse_number(conflictText, 0, 255, &conflict))
    return quonctl::usage_error(kVerb, "bad --conflict-exit-code " + conflictText + " (0 to 255)");

  // With --file every operand belongs to the command; without it the first one is the lock and is
  // taken off.
  std::vector<std::string> cmd = o.operands;
  std::string target = file;
  if (target.empty()) {
    if (cmd.empty()) return quonctl::usage_error(kVerb, "missing NAME, PATH or FD");
    target = cmd.front();
    cmd.erase(cmd.begin());
  }
  // Drops one "--" between the lock and COMMAND; a later one is passed on to the command. The
  // comma keeps both actions under the if.
  if (!cmd.empty() && cmd.front() == "--") cmd.erase(cmd.begin()), quonctl::dash_dash_operand = false;
  // flock(1)'s own order: the command option after the lock.
  if (shellCommand.empty() && cmd.size() == 2 && (cmd[0] == "-c" || cmd[0] == "--command"))
    shellCommand = cmd[1], cmd.clear();
  // Whichever way the shell command was given, it becomes the three words /bin/sh, -c and the
  // text. Left-over operands are refused, since the text is the whole command.
  if (!shellCommand.empty()) {
    if (!cmd.empty()) return quonctl::usage_error(kVerb, "-c takes the whole command: unexpected " + cmd[0]);
    cmd = {"/bin/sh", "-c", shellCommand};
  }
  // -u takes precedence over -s, and an exclusive lock is what remains when neither is given.
  const int op = unlock ? QUON_LOCK_UN : shared ? QUON_LOCK_SH : QUON_LOCK_EX;
  // Returns the -E code instead of the status of fail, so a caller can tell a held lock from a
  // lock that could not be opened.
  const auto not_taken = [&](const std::string &what) {
    quonctl::fail(what, ms > 0 ? "held elsewhere, still after the wait" : "held elsewhere");
    return static_cast<int>(conflict);
  };

  // The descriptor form: the lock belongs to the caller's descriptor.
  if (file.empty() && all_digits(target) && cmd.empty()) {
    // A number followed by a command does not come here: it is looked up as a lock name. To lock a
    // file named 9, write ./9 or --file 9.
    long fd = 0;
    if (!quonctl::parse_number(target, 0, INT_MAX, &fd)) return quonctl::usage_error(kVerb, "bad FD " + target);
    quonctl::before_call();
    if (QUONFileLockFd(static_cast<int>(fd), op, static_cast<int>(ms)) == 0) return quonctl::kOk;
    // EWOULDBLOCK is the one error that means "held elsewhere"; others, such as a descriptor that
    // is not open, are ordinary failures.
    if (errno == EWOULDBLOCK) return not_taken("lock descriptor " + target);
    return quonctl::fail("lock descriptor " + target);
  }
  if (unlock) return quonctl::usage_error(kVerb, "-u releases a descriptor's lock: give FD alone");
  if (cmd.empty()) return quonctl::usage_error(kVerb, "missing COMMAND");

  if (!file.empty() || target.find('/') != std::string::npos) {
    int fd = -1;
    quonctl::before_call();
    if (QUONFileLockPath(target.c_str(), op, static_cast<int>(ms), &fd) != 0) {
      if (QLIBCErrGet() == ERR_LOCK_FAILED) return not_taken("lock " + target);
      return quonctl::fail("lock " + target);
    }
    // With -o the descriptor is marked before the fork, so that exec closes it and the command
    // never holds the lock.
    if (close) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int rc = run_command(cmd, {});
    // An unlock would take the lock from the command's children as well:
    // the lock belongs to the open file, which they share. Closing leaves
    // it to them.
    if (close) QLIBCFileUnlockByFile(fd);
    else ::close(fd);
    return rc;
  }
  std::string bad;
  // Yields one bit for each named lock, or 0 with the name that was not recognised in bad.
  const unsigned bits = quonctl::lock_bits(target, &bad);
  if (bits == 0)
    return quonctl::usage_error(kVerb, "unknown lock " + bad + " (a file of this directory is ./" + bad + ")");
  quonctl::before_call();
  // The non-blocking flag accompanies a limited wait as well as -n; the milliseconds passed beside
  // it tell the two apart. -w 0.5 gives the flag and 500, -n the flag and 0.
  const unsigned how = static_cast<unsigned>(op) | (ms == -1 ? 0u : QUON_LOCK_NB);
  if (QUONFileLockMs(bits | how, static_cast<int>(ms)) != 0) {
    if (QLIBCErrGet() == ERR_LOCK_FAILED) return not_taken("lock " + target + " (" QUON_LOCK_DIR ")");
    return quonctl::fail("lock " + target + " (" QUON_LOCK_DIR ")");
  }
  // With -o the list stays empty, so the command gets no descriptor that would keep the lock
  // alive.
  const std::vector<int> copies = close ? std::vector<int>{} : named_lock_copies(bits);
  const int rc = run_command(cmd, copies);
  // The parent's copies must go too: one left open here would hold the lock on after the table's
  // stream is closed below.
  for (int fd : copies) ::close(fd);
  // As above: without -o the command's children keep what they share.
  if (close) QLIBCFileUnlock(bits);
  else QLIBCFileCloseLock();
  return rc;
}

}  // namespace
