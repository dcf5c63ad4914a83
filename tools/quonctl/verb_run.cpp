/*
 * Runs a program under a time limit and passes on its result. The handler run checks the numbers,
 * resolves the program to a path, builds the argument array and leaves the execution to
 * QUONProcRun, which fills one result record. Exit status, captured text and JSON are all derived
 * from that record. Without --capture the command writes straight to the inherited streams; with
 * it, the output is held in two buffers until the command has ended.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "run", "run a program with a time limit, optionally capturing its output",
    "usage: quonctl run --timeout SECONDS [--capture] [--max-output BYTES] [--json]\n"
    "                   [--] COMMAND [ARGS...]\n"
    "  Runs COMMAND (searched in PATH when it has no \"/\") directly, without a\n"
    "  shell, in a process group of its own with standard input from /dev/null\n"
    "  and only descriptors 0-2 open. Its output goes to quonctl's own standard\n"
    "  output and error; with --capture it is collected (at most BYTES of each,\n"
    "  default 1048576; the rest is read and dropped) and written out when the\n"
    "  command has ended, with --json inside the JSON document. After SECONDS\n"
    "  the command's whole process group is killed. Exit status: COMMAND's\n"
    "  own, 128+N when signal N ended it, 124 on the timeout, 127 when COMMAND\n"
    "  does not exist, 126 when it cannot be executed, 1 when it cannot be\n"
    "  started.\n"
    "  JSON: {\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS}; with\n"
    "  --capture {\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS,\n"
    "  \"signal\":N|null,\"stdout\":TEXT,\"stderr\":TEXT,\"stdoutBytes\":N,\n"
    "  \"stderrBytes\":N} (the byte counts are what the command wrote; more\n"
    "  than the text holds: cut at BYTES)\n",
    run};
const quonctl::Registrar kReg(kVerb);

// COMMAND as a path, for the message and the JSON; the library executes it.
std::string resolve(const std::string &cmd) {
  // A name with a slash is used as it is, as a shell would do.
  if (cmd.find('/') != std::string::npos) return cmd;
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The loop also runs when start equals the length, so that an empty last entry counts as the
  // current directory. With "/bin:" the first pass tries /bin, start becomes 5, the second pass
  // tries "." and start becomes 6, which ends the loop.
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = colon > start ? dirs.substr(start, colon - start) : std::string(".");
    const std::string candidate = dir + "/" + cmd;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  // Nothing was found, so the bare name goes on to the library, and its error decides the exit
  // status.
  return cmd;
}

int run(const std::vector<std::string> &args) {
  bool json = false, capture = false;
  std::string timeoutText, maxText;
  quonctl::Options o(kVerb, args);
  o.value("--timeout", &timeoutText).flag("--capture", &capture).value("--max-output", &maxText).json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  long timeout = 0, maxOutput = 1L << 20;
  if (timeoutText.empty()) return quonctl::usage_error(kVerb, "--timeout SECONDS is required");
  // The library counts milliseconds in an int.
  if (!quonctl::parse_number(timeoutText, 1, 2147483, &timeout))
    return quonctl::usage_error(kVerb, "bad --timeout " + timeoutText);
  // Without --capture the number is not even parsed, and the same condition picks the message. An
  // absent option leaves the default of 1048576 in place.
  if (!maxText.empty() && (!capture || !quonctl::parse_number(maxText, 0, 1L << 30, &maxOutput)))
    return quonctl::usage_error(kVerb, capture ? "bad --max-output " + maxText : "--max-output needs --capture");
  const auto &ops = o.operands;
  if (ops.empty()) return quonctl::usage_error(kVerb, "expected COMMAND");
  const std::string prog = resolve(ops[0]);
  std::vector<std::string> words(ops);
  // The path must be in words before the pointers are collected, because assigning a string can
  // move its storage. From then on words has to stay unchanged until the program has run.
  words[0] = prog;
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // One byte more than the limit, so even --max-output 0 gives each buffer one byte. Without
  // --capture the size is 0 and null pointers are passed.
  const size_t cb = capture ? static_cast<size_t>(maxOutput) + 1 : 0;
  std::vector<char> out(cb), err(cb);
  const unsigned flags = capture ? 0u : QUON_RUN_INHERIT_STDOUT | QUON_RUN_INHERIT_STDERR;
  QuonRunResult r{};
  // Text already buffered here must come out before anything the command writes to the same
  // stream.
  std::fflush(nullptr);
  quonctl::before_call();
  if (QUONProcRun(argv.data(), nullptr, flags, static_cast<int>(timeout * 1000), capture ? out.data() : nullptr, cb,
                  capture ? err.data() : nullptr, cb, &r) != 0) {
    // The code is read before fail reports the error, so that reporting cannot change it. It then
    // selects 127 for a missing program and 126 for one that may not be executed; any other error
    // keeps the status from fail.
    const int code = QLIBCErrGet();
    const int st = quonctl::fail("run " + prog);
    return code == ERR_NO_SUCH_FILE ? 127 : code == ERR_PERMISSION_DENIED ? 126 : st;
  }
  const bool timedOut = r.nEnd == QUON_RUN_TIMEOUT;
  // The timeout is tested first, so a command killed for running too long gives kTimedOut and not
  // a signal status. A command ended by signal 15 on its own gives 143.
  const int status = timedOut ? quonctl::kTimedOut : r.nEnd == QUON_RUN_SIGNALED ? 128 + r.nStatus : r.nStatus;
  // Built from pointer and length, so zero bytes within the output are kept.
  const std::string stdoutText(out.data(), capture ? r.cbOut : 0), stderrText(err.data(), capture ? r.cbErr : 0);
  if (json) {
    std::printf("{\"program\":%s,\"timedOut\":%s,\"exit\":%d", quonctl::json_string(prog).c_str(),
                timedOut ? "true" : "false", status);
    if (capture) {
      std::printf(",\"signal\":");
      // Only a command that a signal ended outside the timeout has a number here; a normal exit
      // and a timeout both give null.
      if (r.nEnd == QUON_RUN_SIGNALED) std::printf("%d", r.nStatus);
      else std::printf("null");
      std::printf(",\"stdout\":%s,\"stderr\":%s,\"stdoutBytes\":%zu,\"stderrBytes\":%zu",
                  quonctl::json_string(stdoutText).c_str(), quonctl::json_string(stderrText).c_str(),
                  r.cbOutTotal, r.cbErrTotal);
    }
    std::printf("}\n");
  } else if (capture) {
    std::fwrite(stdoutText.data(), 1, stdoutText.size(), stdout);
    std::fwrite(stderrText.data(), 1, stderrText.size(), stderr);
    // The totals count what the command wrote and the other fields what was kept, so a larger
    // total means that text was dropped.
    if (r.cbOutTotal > r.cbOut || r.cbErrTotal > r.cbErr)
      std::fprintf(stderr, "quonctl: run %s: output cut at %ld bytes (%zu and %zu written)\n", prog.c_str(),
                   maxOutput, r.cbOutTotal, r.cbErrTotal);
  }
  // Goes to standard error, which keeps the JSON document on standard output intact.
  if (timedOut) std::fprintf(stderr, "quonctl: run %s: timed out after %ld s\n", prog.c_str(), timeout);
  return status;
}

}  // namespace
