#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

constexpr int kTimedOut = quonctl::kTimedOut;
constexpr size_t kMaxArgs = 30;

const quonctl::Verb kVerb{
    "run", "run a program with a time limit",
    "usage: quonctl run [--json] --timeout SECONDS -- COMMAND [ARGS...]\n"
    "  Runs COMMAND (searched in PATH when it has no \"/\") directly, without a\n"
    "  shell, with at most 30 ARGS, in a new session in \"/\" with /dev/null\n"
    "  streams and this environment. Exits with COMMAND's exit code (255 when it\n"
    "  cannot be executed); after SECONDS it and its process group are killed\n"
    "  and quonctl exits with 124. Exit 1 when it cannot be started or was\n"
    "  killed by a signal.\n"
    "  JSON: {\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS}\n",
    run};
const quonctl::Registrar kReg(kVerb);

// COMMAND as a path: the library executes paths, never searches.
std::string resolve(const std::string &cmd) {
  if (cmd.find('/') != std::string::npos) return cmd;
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = colon > start ? dirs.substr(start, colon - start) : std::string(".");
    const std::string candidate = dir + "/" + cmd;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return cmd;  // not found: the library reports it as exit code 255
}

int run(const std::vector<std::string> &args) {
  bool json = false;
  std::string timeoutText;
  quonctl::Options o(kVerb, args);
  o.value("--timeout", &timeoutText).json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  long timeout = 0;
  if (timeoutText.empty()) return quonctl::usage_error(kVerb, "--timeout SECONDS is required");
  if (!quonctl::parse_number(timeoutText, 1, 86400L * 365, &timeout))
    return quonctl::usage_error(kVerb, "bad --timeout " + timeoutText);
  const auto &ops = o.operands;
  if (ops.empty()) return quonctl::usage_error(kVerb, "expected COMMAND");
  const std::string prog = resolve(ops[0]);
  if (ops.size() - 1 > kMaxArgs) return quonctl::usage_error(kVerb, "more than 30 ARGS");
  const char *a[kMaxArgs + 1] = {};
  for (size_t i = 1; i < ops.size(); ++i) a[i - 1] = ops[i].c_str();

  quonctl::before_call();
  const int rc = QLIBCTimedExecWithEnv(static_cast<unsigned long>(timeout), prog.c_str(), a[0], a[1], a[2], a[3],
                                       a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                                       a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24],
                                       a[25], a[26], a[27], a[28], a[29], a[30]);
  if (rc < 0) return quonctl::fail("run " + prog);
  const bool timedOut = rc == 0 && QLIBCErrGet() == ERR_TIMEOUT;
  if (json) {
    std::printf("{\"program\":%s,\"timedOut\":%s,\"exit\":%d}\n", quonctl::json_string(prog).c_str(),
                timedOut ? "true" : "false", timedOut ? kTimedOut : rc);
  } else if (timedOut) {
    std::fprintf(stderr, "quonctl: run %s: timed out after %ld s\n", prog.c_str(), timeout);
  }
  return timedOut ? kTimedOut : rc;
}

}  // namespace
