/*
 * Runs a command under a time limit and turns the way it ended into an exit status after the model
 * of timeout(1). run reads the option texts, with parse_duration and parse_signal for limits and
 * signals, finds the program with resolve and fills an option record for QUONProcRunEx. That call
 * does the running, stopping and capturing, and describes the end in a result record. The status
 * is worked out from this record before anything is printed, so the JSON and the exit status
 * agree.
 */
#include <cctype>
#include <cerrno>
#include <tuple>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

// The tool's own failure to run COMMAND, apart from COMMAND's own statuses.
constexpr int kCannotRun = 125;

const quonctl::Verb kVerb{
    "run", "run a program with a time limit, optionally capturing its output",
    "usage: quonctl run --timeout DURATION [-s SIGNAL] [-k DURATION] [--preserve-status]\n"
    "                   [--stdin] [--capture] [--max-output BYTES] [--json]\n"
    "                   [--] COMMAND [ARGS...]\n"
    "  Runs COMMAND (searched in PATH when it has no \"/\") directly, without a\n"
    "  shell, in a process group of its own with standard input from /dev/null\n"
    "  (with --stdin: quonctl's own) and only descriptors 0-2 open. Its output\n"
    "  goes to quonctl's own standard output and error; with --capture it is\n"
    "  collected (at most BYTES of each, default 1048576; the rest is read and\n"
    "  dropped) and written out when the command has ended, with --json inside\n"
    "  the JSON document.\n"
    "  -s and -k are also --signal and --kill-after.\n"
    "  When DURATION has passed, SIGNAL (a name such as TERM, INT or KILL, with\n"
    "  or without SIG, or a number; default TERM) goes to the command and its\n"
    "  process group; if the command is still running the -k DURATION later\n"
    "  (default 5 s; 0: never), KILL follows. A DURATION is a number, fractions\n"
    "  allowed, with an optional unit: s (seconds, the default), m (minutes),\n"
    "  h (hours) or d (days); --timeout 0 sets no limit.\n"
    "  Exit status: COMMAND's own, 128+N when signal N ended it; on the\n"
    "  timeout 124, or 137 when KILL was sent; with --preserve-status\n"
    "  COMMAND's own status (128+N when the signal ended it) also on the\n"
    "  timeout. 127 when COMMAND does not exist, 126 when it cannot be\n"
    "  executed, 125 when it cannot be started otherwise, 2 on a usage error.\n"
    "  JSON: {\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS}; with\n"
    "  --capture {\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS,\n"
    "  \"signal\":N|null,\"stdout\":TEXT,\"stderr\":TEXT,\"stdoutBytes\":N,\n"
    "  \"stderrBytes\":N} (the byte counts are what the command wrote; more\n"
    "  than the text holds: cut at BYTES)\n",
    run};
const quonctl::Registrar kReg(kVerb);

// COMMAND as a path, for the message and the JSON; the library executes it.
std::string resolve(const std::string &cmd) {
  // A name with a slash is used as it stands, without a search, as a shell does.
  if (cmd.find('/') != std::string::npos) return cmd;
  const char *path = std::getenv("PATH");
  // The fallback is for an unset PATH. A PATH that is set but empty goes through the loop once and
  // means the current directory.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The <= lets an empty last element count: for "/bin:" the second round starts at 5, the length
  // of the string, and yields ".".
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = colon > start ? dirs.substr(start, colon - start) : std::string(".");
    const std::string candidate = dir + "/" + cmd;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  // Nothing was found: the word is returned as typed, and the failure is left to the call that
  // starts the program.
  return cmd;
}

// A duration as timeout(1) writes it: a non-negative number (fractions and
// exponents allowed, "inf" too) and an optional unit s, m, h or d. Seconds;
// an infinite duration is HUGE_VAL.
bool parse_duration(const std::string &text, double *seconds) {
  // strtod would skip leading blanks and accept a sign, so both are turned away before it sees the
  // text.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+')
    return false;
  char *end = nullptr;
  errno = 0;
  // A number too large for a double, such as 1e999, comes back as HUGE_VAL and so counts as
  // endless, like "inf". NaN needs its own test because it compares false with everything.
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || std::isnan(v) || v < 0) return false;
  double unit = 1;
  // What strtod left over is the unit: for "1.5m" v is 1.5, the rest is m, and the result is 90
  // seconds.
  if (*end != '\0') {
    switch (*end) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: return false;
    }
    // The unit is a single letter and must end the text, so "5ms" is refused instead of being read
    // as 5 minutes.
    if (end[1] != '\0') return false;
  }
  *seconds = v * unit;
  // The result is stored on success alone, so a caller's default survives a refused text.
  return true;
}

// A signal by name (TERM, SIGTERM, term; RTMIN+N, RTMAX-N) or number.
bool parse_signal(const std::string &text, int *sig) {
  long n = 0;
  // A leading digit decides for the numeric form. The range starts at 1, because signal 0 only
  // probes a process and delivers nothing.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (!quonctl::parse_number(text, 1, SIGRTMAX, &n)) return false;
    *sig = static_cast<int>(n);
    return true;
  }
  // Brings the spellings together: sigterm, SIGTERM and term all become TERM.
  std::string name;
  for (char c : text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.rfind("SIG", 0) == 0) name.erase(0, 3);
  // Covers the standard signals; sigabbrev_np gives null for a number that has no name.
  for (int s = 1; s < SIGRTMIN; ++s) {
    const char *abbrev = ::sigabbrev_np(s);
    if (abbrev != nullptr && name == abbrev) {
      *sig = s;
      return true;
    }
  }
  // The real-time range is known only at run time, since the C library may reserve some of it. If
  // it runs from 34 to 64, span is 30, RTMIN+2 is 36 and RTMAX-2 is 62.
  const int span = SIGRTMAX - SIGRTMIN;
  for (const auto &[base, first, dir] : {std::tuple{"RTMIN", SIGRTMIN, 1}, std::tuple{"RTMAX", SIGRTMAX, -1}}) {
    const size_t len = std::strlen(base);
    if (name.compare(0, len, base) != 0) continue;
    if (name.size() == len) {
      *sig = first;
      return true;
    }
    // The name is longer than its base here, so name[len] exists. The sign must point into the
    // range: RTMIN-1 and RTMAX+1 are refused, and N may not exceed span.
    if (name[len] != (dir > 0 ? '+' : '-') || !quonctl::parse_number(name.substr(len + 1), 1, span, &n))
      return false;
    *sig = first + dir * static_cast<int>(n);
    return true;
  }
  return false;
}

// What a duration reads as in a message: seconds, as short as they are.
std::string seconds_text(double s) {
  char buf[64];
  // %g leaves out trailing zeros: 90 prints as 90 and half a second as 0.5.
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

int run(const std::vector<std::string> &args) {
  bool json = false, capture = false, preserve = false, passStdin = false;
  std::string timeoutText, maxText, signalText, killText;
  quonctl::Options o(kVerb, args);
  o.value("--timeout", &timeoutText)
      .value("-s", &signalText)
      .value("--signal", &signalText)
      .value("-k", &killText)
      .value("--kill-after", &killText)
      .flag("--preserve-status", &preserve)
      .flag("--stdin", &passStdin)
      .flag("--capture", &capture)
      .value("--max-output", &maxText)
      .json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  long maxOutput = 1L << 20;
  double timeout = 0, killAfter = QUON_RUN_KILL_AFTER_DEFAULT;
  int sig = SIGTERM;
  // An omitted limit is an error, not "no limit"; whoever wants none has to say --timeout 0.
  if (timeoutText.empty()) return quonctl::usage_error(kVerb, "--timeout DURATION is required");
  if (!parse_duration(timeoutText, &timeout)) return quonctl::usage_error(kVerb, "bad --timeout " + timeoutText);
  if (!killText.empty() && !parse_duration(killText, &killAfter))
    return quonctl::usage_error(kVerb, "bad -k " + killText);
  if (!signalText.empty() && !parse_signal(signalText, &sig))
    return quonctl::usage_error(kVerb, "bad -s " + signalText + ": no such signal");
  // One test covers two mistakes, a size given without --capture and a size out of range; capture
  // then selects the message.
  if (!maxText.empty() && (!capture || !quonctl::parse_number(maxText, 0, 1L << 30, &maxOutput)))
    return quonctl::usage_error(kVerb, capture ? "bad --max-output " + maxText : "--max-output needs --capture");
  const auto &ops = o.operands;
  if (ops.empty()) return quonctl::usage_error(kVerb, "expected COMMAND");
  const std::string prog = resolve(ops[0]);
  // A copy of the operands, because argv needs writable strings. words must not be changed once
  // the pointers have been taken. The command sees the resolved path as its argv[0].
  std::vector<std::string> words(ops);
  words[0] = prog;
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // One byte more than the limit, 1048577 by default, so --max-output 0 still has a buffer behind
  // its pointer. Without --capture both buffers are empty and are not handed over.
  const size_t cb = capture ? static_cast<size_t>(maxOutput) + 1 : 0;
  std::vector<char> out(cb), err(cb);
  // Starts zeroed, so the buffer fields stay null and 0 unless --capture sets them below.
  QuonRunOptions opts{};
  opts.cbSize = sizeof opts;
  opts.fFlags = (capture ? 0u : QUON_RUN_INHERIT_STDOUT | QUON_RUN_INHERIT_STDERR) |
                (passStdin ? QUON_RUN_INHERIT_STDIN : 0u);
  opts.nSignal = sig;
  opts.dTimeout = std::isinf(timeout) ? 0 : timeout;  // an endless limit is none
  // -k 0 sends no KILL, as timeout(1) has it.
  opts.dKillAfter = killAfter == 0 || std::isinf(killAfter) ? -1 : killAfter;
  if (capture) {
    opts.pOut = out.data();
    opts.cbOut = cb;
    opts.pErr = err.data();
    opts.cbErr = cb;
  }
  QuonRunExResult r{};
  r.cbSize = sizeof r;
  // Buffered text has to leave before the command writes to the same descriptors, or the order of
  // the output would change.
  std::fflush(nullptr);
  quonctl::before_call();
  if (QUONProcRunEx(argv.data(), &opts, &r) != 0) {
    // Read before fail is called, so that reporting cannot change the code which selects 127, 126
    // or 125.
    const int code = QLIBCErrGet();
    quonctl::fail("run " + prog);
    return code == ERR_NO_SUCH_FILE ? 127 : code == ERR_PERMISSION_DENIED ? 126 : kCannotRun;
  }
  const bool timedOut = r.nEnd == QUON_RUN_TIMEOUT;
  // How the command itself ended is kept apart from the timeout, since a command can catch the
  // signal and exit in its own way. With the default TERM, a timed-out command that dies of it has
  // own = 128 + 15 = 143: the status is 124, or 143 with --preserve-status. Once KILL was sent it
  // is 137 in either case.
  const int own = r.nChildEnd == QUON_RUN_SIGNALED ? 128 + r.nStatus : r.nStatus;
  // As timeout(1): a KILL sent to the group ends the waiting tool with it.
  const int status = !timedOut ? own : r.bKilled ? 128 + SIGKILL : preserve ? own : quonctl::kTimedOut;
  // Built from pointer and length, so NUL bytes in the output are kept. cbOut and cbErr count what
  // the buffers hold, not what the command wrote.
  const std::string stdoutText(out.data(), capture ? r.cbOut : 0), stderrText(err.data(), capture ? r.cbErr : 0);
  if (json) {
    std::printf("{\"program\":%s,\"timedOut\":%s,\"exit\":%d", quonctl::json_string(prog).c_str(),
                timedOut ? "true" : "false", status);
    if (capture) {
      std::printf(",\"signal\":");
      // The number appears whenever a signal ended the command, with or without a timeout; a
      // normal exit gives null.
      if (r.nChildEnd == QUON_RUN_SIGNALED) std::printf("%d", r.nStatus);
      else std::printf("null");
      std::printf(",\"stdout\":%s,\"stderr\":%s,\"stdoutBytes\":%zu,\"stderrBytes\":%zu",
                  quonctl::json_string(stdoutText).c_str(), quonctl::json_string(stderrText).c_str(),
                  r.cbOutTotal, r.cbErrTotal);
    }
    std::printf("}\n");
  } else if (capture) {
    // The two streams were collected apart, so their original interleaving is lost: standard
    // output is written first, then standard error.
    std::fwrite(stdoutText.data(), 1, stdoutText.size(), stdout);
    std::fwrite(stderrText.data(), 1, stderrText.size(), stderr);
    // A total above the stored count means that bytes were dropped; either stream is enough for
    // the notice.
    if (r.cbOutTotal > r.cbOut || r.cbErrTotal > r.cbErr)
      std::fprintf(stderr, "quonctl: run %s: output cut at %ld bytes (%zu and %zu written)\n", prog.c_str(),
                   maxOutput, r.cbOutTotal, r.cbErrTotal);
  }
  // Goes to standard error, so the JSON on standard output stays a single document. The limit is
  // shown in seconds: 1.5m reads as 90 s.
  if (timedOut)
    std::fprintf(stderr, "quonctl: run %s: timed out after %s s\n", prog.c_str(), seconds_text(timeout).c_str());
  return status;
}

}  // namespace
