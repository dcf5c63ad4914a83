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

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "lock", "run a command while holding named locks",
    "usage: quonctl lock [--shared] [--timeout SECONDS] NAME[,NAME...] -- COMMAND [ARGS...]\n"
    "  Takes the named locks (exclusive unless --shared), runs COMMAND, releases\n"
    "  them and exits with COMMAND's status. NAME is a lock file's name without\n"
    "  \"lock_\" (quoninfo, pw, gr, ...). --timeout: give up after SECONDS\n"
    "  (default: wait as long as it takes). Exit 1 when the locks cannot be\n"
    "  taken, 127 when COMMAND cannot be run.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args, bool) {
  bool shared = false;
  int timeout = -1;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--shared") {
      shared = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      char *end = nullptr;
      errno = 0;
      const long v = std::strtol(args[++i].c_str(), &end, 10);
      if (errno != 0 || *end != '\0' || end == args[i].c_str() || v < 0 || v > 21474836)
        return quonctl::usage_error(kVerb, "bad --timeout " + args[i]);
      timeout = static_cast<int>(v);
    } else {
      return quonctl::usage_error(kVerb, "unknown option " + args[i]);
    }
  }
  if (i + 2 > args.size()) return quonctl::usage_error(kVerb, "expected NAME and COMMAND");
  const std::string &names = args[i++];
  std::string bad;
  const unsigned bits = quonctl::lock_bits(names, &bad);
  if (bits == 0) return quonctl::usage_error(kVerb, "unknown lock " + bad);

  if (QLIBCFileLock(bits | (shared ? 5u : 6u), timeout) != 0) return quonctl::fail("lock " + names);
  std::vector<char *> argv;
  for (; i < args.size(); ++i) argv.push_back(const_cast<char *>(args[i].c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "quonctl lock: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  int rc;
  if (pid < 0) {
    std::fprintf(stderr, "quonctl lock: fork: %s\n", std::strerror(errno));
    rc = quonctl::kFailed;
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  QLIBCFileUnlock(bits);
  return rc;
}

}  // namespace
