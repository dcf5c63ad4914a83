/*
 * Holds a lock while another program runs. The handler run takes either an flock on a file or a
 * set of named locks, calls run_command, and releases the lock only after that has returned, so
 * the lock spans the whole life of the command. The command's exit status becomes the verb's own.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "usage: quonctl lock [--shared] [--timeout SECONDS] NAME[,NAME...] [--] COMMAND [ARGS...]\n"
    "       quonctl lock --file PATH [--shared] [--timeout SECONDS] [--] COMMAND [ARGS...]\n"
    "  Takes the named locks, or an flock on PATH (created 0644 if missing; a\n"
    "  final symbolic link is followed, except in a world-writable sticky\n"
    "  directory such as /tmp when the link belongs neither to you nor to the\n"
    "  directory's owner), exclusive unless --shared, runs COMMAND, releases\n"
    "  them and exits with COMMAND's status (128+N when a signal N ended it).\n"
    "  NAME is a lock file's name without \"lock_\" (quoninfo, pw, gr, ...).\n"
    "  --timeout: give up after SECONDS (default: wait as long as it takes).\n"
    "  Exit 1 when the locks cannot be taken, 127 when COMMAND cannot be run.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run_command(const std::vector<std::string> &cmd) {
  std::vector<char *> argv;
  // execvp wants char pointers that are not const. They point into cmd, which must stay unchanged
  // until the fork.
  for (const auto &a : cmd) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Output still buffered would be copied into the child and could then appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "quonctl lock: cannot run %s: %s\n", argv[0], std::strerror(errno));
    // _exit skips the exit handlers and stream flushing that belong to the parent. It is reached
    // only when execvp has failed, since on success execvp does not return.
    _exit(127);
  }
  if (pid < 0) return quonctl::fail_because("lock", std::string("fork: ") + std::strerror(errno));
  int status = 0;
  // A signal handled by this process can interrupt the wait, which must then go on, or the lock
  // would be released while the command is still running.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const std::vector<std::string> &args) {
  bool shared = false;
  std::string timeoutText, file;
  quonctl::Options o(kVerb, args);
  o.flag("--shared", &shared).value("--timeout", &timeoutText).value("--file", &file);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  // Stays -1 when no --timeout is given and is passed on like that. The upper bound in the check
  // below keeps the later casts to int free of loss.
  long timeout = -1;
  if (!timeoutText.empty() && !quonctl::parse_number(timeoutText, 0, 21474836, &timeout))
    return quonctl::usage_error(kVerb, "bad --timeout " + timeoutText);
  std::vector<std::string> cmd = o.operands;
  std::string names;
  if (file.empty()) {
    if (cmd.empty()) return quonctl::usage_error(kVerb, "expected NAME and COMMAND");
    names = cmd.front();
    cmd.erase(cmd.begin());
    // This "--" stands between NAME and COMMAND. Left in place, it would be run as the command.
    if (!cmd.empty() && cmd.front() == "--") cmd.erase(cmd.begin()), quonctl::dash_dash_operand = false;
  }
  if (cmd.empty()) return quonctl::usage_error(kVerb, "expected COMMAND");

  if (!file.empty()) {
    int fd = -1;
    quonctl::before_call();
    // Success is 1 for this call, whereas QLIBCFileLock below reports it with 0.
    if (QLIBCFileLockTimeByFile(file.c_str(), shared ? 0 : 1, static_cast<int>(timeout), &fd) != 1)
      return quonctl::fail("lock " + file);
    const int rc = run_command(cmd);
    QLIBCFileUnlockByFile(fd);
    return rc;
  }
  std::string bad;
  const unsigned bits = quonctl::lock_bits(names, &bad);
  if (bits == 0) return quonctl::usage_error(kVerb, "unknown lock " + bad);
  quonctl::before_call();
  if (QLIBCFileLock(bits | (shared ? QUON_LOCK_SH : QUON_LOCK_EX) | QUON_LOCK_NB, static_cast<int>(timeout)) != 0)
    return quonctl::fail("lock " + names + " (" QUON_LOCK_DIR ")");
  const int rc = run_command(cmd);
  // Only the bits that name the locks are passed; the shared, exclusive and non-blocking flags
  // matter just for taking them.
  QLIBCFileUnlock(bits);
  return rc;
}

}  // namespace
