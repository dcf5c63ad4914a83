// quonctl ps and quonctl run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using quonctl_test::sh;


// Runs quonctl with args directly (no shell, whose command line would hold
// the searched name too) and returns its standard output.
std::string quonctl(std::vector<std::string> args) {
  // The vector is complete before pointers into it are taken: inserting at the front moves the
  // strings, and pointers taken earlier would be left dangling.
  args.insert(args.begin(), kQuonctl);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  // The child makes the pipe its standard output and closes both original ends before the exec. If
  // the exec fails, _exit ends it with 127 without flushing the stdio buffers it inherited, which
  // would print the test's pending output twice.
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy of the write end has to go before the read loop, since read reports end of
  // file only once no writer is left.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st;
  // Reaping comes after the pipe is drained, because a child with more output than the pipe holds
  // would block on write while the parent waited. The exit status is dropped; callers judge the
  // text alone.
  waitpid(pid, &st, 0);
  return text;
}

std::string output(const std::string &cmd) {
  std::string out;
  // The command goes through a shell, and only its standard output is read. A failed popen gives
  // an empty string, the same as a command that printed nothing.
  std::FILE *p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p != nullptr) pclose(p);
  return out;
}
}  // namespace

TEST(QuonctlPs, ListsMatchesWithTheirRecords) {
  // The test's own pid in the name keeps the search from matching processes of another test run.
  const std::string name = "quonctl-ps-" + std::to_string(getpid());
  const pid_t child = fork();
  if (child == 0) {
    // The name goes in as argv[0], so it shows in the command line while the process itself is
    // still called sleep, which is what the NAME column is expected to print.
    execl("/bin/sleep", name.c_str(), "60", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Until the exec happens the child still shows the test's command line. This polls up to 100
  // times, 10 ms apart, and then goes on regardless, leaving the checks below to fail.
  for (int i = 0; i < 100 && output("cat /proc/" + std::to_string(child) + "/cmdline").find(name) ==
                                 std::string::npos;
       ++i)
    usleep(10000);
  const std::string table = quonctl({"ps", name});
  std::ostringstream want;
  char line[128];
  // The columns are pid, parent pid, state, real uid, effective uid and name. S is the state of a
  // process asleep in a system call, which sleep has reached by now.
  std::snprintf(line, sizeof line, "%7d %7d S %6d %6d sleep\n", child, getpid(), getuid(), geteuid());
  EXPECT_NE(table.find(line), std::string::npos) << table;
  EXPECT_EQ(table.find('\n'), table.find("NAME") + 4);  // header
  // Two line breaks mean the header and one record. The searching quonctl has the name among its
  // own arguments too, so this also shows that it leaves itself out.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;

  const std::string json = quonctl({"ps", "--json", name});
  EXPECT_EQ(json, "[{\"pid\":" + std::to_string(child) + ",\"ppid\":" + std::to_string(getpid()) +
                      ",\"state\":\"S\",\"uid\":" + std::to_string(getuid()) + ",\"euid\":" +
                      std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getgid()) +
                      ",\"egid\":" + std::to_string(getegid()) + ",\"name\":\"sleep\"}]\n");
  // Killing is not enough: until waitpid collects it, the child stays in the process table as a
  // zombie. Only then can the search come back empty.
  kill(child, SIGKILL);
  int st;
  waitpid(child, &st, 0);
  EXPECT_EQ(quonctl({"ps", "--json", name}), "[]\n");

  // The whole table holds init and this test.
  const std::string all = quonctl({"ps"});
  // The leading line break anchors the match at the start of a row, so pid 1 with parent 0 cannot
  // be found inside some longer number.
  EXPECT_NE(all.find("\n      1       0 "), std::string::npos);
  std::snprintf(line, sizeof line, "\n%7d %7d ", getpid(), getppid());
  EXPECT_NE(all.find(line), std::string::npos);
  EXPECT_EQ(sh(kQuonctl + " ps a b 2>/dev/null"), 2);
}

TEST(QuonctlRun, ExitCodesTimeoutsAndUsage) {
  // The expected codes follow the shell's habits: 127 for a program not found, 126 for one that
  // cannot be executed, 128 plus the number for a signal, so kill -9 gives 137. A timeout gives
  // 124 and wrong usage 2.
  struct {
    std::string args;
    int want;
  } cases[] = {
      {"run --timeout 5 -- sh -c 'exit 7'", 7},
      {"run --timeout 5 -- true", 0},
      {"run --timeout 5 -- /no/such/program", 127},
      {"run --timeout 5 -- no-such-program-in-path", 127},
      {"run --timeout 5 -- /etc/passwd", 126},
      {"run --timeout 1 -- sleep 30", 124},
      {"run --timeout 5 -- sh -c 'kill -9 $$'", 128 + 9},
      {"run --timeout 5 sh -c 'kill -TERM $$'", 128 + 15},
      {"run -- true", 2},
      {"run --timeout 0 -- true", 0},  // no limit
      {"run --timeout 2x -- true", 2},
      {"run --timeout 1 -s NOSUCH -- true", 2},
      {"run --timeout 1 -s 0 -- true", 2},
      {"run --timeout 1 -k -1 -- true", 2},
      {"run --timeout -1 -- true", 2},
      {"run --timeout x -- true", 2},
      {"run --timeout 5", 2},
      {"run --timeout 5 --", 2},
      {"run --timeout 5 -- true 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 "
       "26 27 28 29 30",
       0},
      {"run --timeout 5 -- true 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 "
       "26 27 28 29 30 31",
       0},  // no limit on the number of arguments
  };
  for (const auto &c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sh(kQuonctl + " " + c.args + " 2>/dev/null"), c.want) << c.args;
    // Four seconds lies below the 5-second limits in the table, so a run that waited out its limit
    // after the command had ended would fail, as would a 1-second limit that did not stop sleep
    // 30.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << c.args;
  }
  EXPECT_EQ(output(kQuonctl + " run --json --timeout 1 -- sleep 30"),
            "{\"program\":\"/usr/bin/sleep\",\"timedOut\":true,\"exit\":124}\n");
  // Arguments are data: nothing here reaches a shell.
  EXPECT_EQ(sh(kQuonctl + " run --timeout 5 -- touch '/tmp/a;touch pwned' '/tmp/$(touch pwned)' "
                          "'/tmp/`touch pwned`' '/tmp/two\nlines'"),
            0);
  // Single quotes keep the test's own shell from expanding the names, so files with exactly these
  // names must exist, the last with a real line break in it. A file called pwned would mean that a
  // second shell had interpreted them.
  EXPECT_EQ(sh("test -e '/tmp/a;touch pwned' && test -e '/tmp/$(touch pwned)' && "
               "test -e '/tmp/`touch pwned`' && test -e '/tmp/two\nlines' && "
               "test ! -e /pwned && test ! -e /tmp/pwned"),
            0);
}

// --capture collects both streams (bounded), as text or inside the JSON.
TEST(QuonctlRun, CapturesOutputWithinItsLimit) {
  const struct {
    std::string args;
    int status;
    std::string out;  // standard output of quonctl
    std::string err;  // part of its standard error
  } cases[] = {
      {"run --timeout 5 --capture -- sh -c 'echo out; echo err >&2; exit 3'", 3, "out\n", "err\n"},
      {"run --timeout 5 --capture --max-output 4 -- sh -c 'echo 0123456789'", 0, "0123",
       "output cut at 4 bytes (11 and 0 written)"},
      {"run --timeout 5 --capture --json -- sh -c 'printf \"a\\377\"; echo e >&2; exit 2'", 2,
       "{\"program\":\"/usr/bin/sh\",\"timedOut\":false,\"exit\":2,\"signal\":null,\"stdout\":\"a\\u00ff\","
       "\"stderr\":\"e\\n\",\"stdoutBytes\":2,\"stderrBytes\":2}\n",
       ""},
      {"run --timeout 5 --capture --json -- sh -c 'kill -KILL $$'", 137,
       "{\"program\":\"/usr/bin/sh\",\"timedOut\":false,\"exit\":137,\"signal\":9,\"stdout\":\"\","
       "\"stderr\":\"\",\"stdoutBytes\":0,\"stderrBytes\":0}\n",
       ""},
      {"run --timeout 1 --capture -- sh -c 'echo started; exec sleep 30'", 124, "started\n", "timed out after 1 s"},
      {"run --timeout 5 --max-output 4 -- true", 2, "", "--max-output needs --capture"},
      {"run --timeout 5 --capture --max-output x -- true", 2, "", "bad --max-output x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // Standard error goes to a file so that the two streams can be checked apart; the shell
    // truncates it for each case.
    const quonctl_test::Output r = quonctl_test::capture(kQuonctl + " " + c.args + " 2>/tmp/run.err");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::FILE *f = std::fopen("/tmp/run.err", "r");
    std::string err;
    char buf[512];
    while (f != nullptr && std::fgets(buf, sizeof buf, f)) err += buf;
    if (f != nullptr) std::fclose(f);
    // An empty expected text is found at position 0, so those cases put no condition on standard
    // error.
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
  // Without --capture the command writes to quonctl's own streams.
  EXPECT_EQ(output(kQuonctl + " run --timeout 5 -- echo through"), "through\n");
}

// timeout(1) is the oracle: the same limit, signal, delay and status
// options give the same exit status, and a TERM handler's work is done the
// same way.
TEST(QuonctlRun, ExitsAsTimeoutDoes) {
  if (sh("command -v timeout >/dev/null") != 0) GTEST_SKIP() << "no timeout(1) here";
  const std::string marker = "/tmp/run-oracle-handled";
  // With -k 0.3 and a limit of 0.2 the ignored TERM is followed by KILL at about 0.5 s, giving
  // 137. With -k 0 no KILL follows: the command ends by itself with 3, reported as 124 unless
  // --preserve-status is given. A limit of 0.004m is 0.24 s.
  const struct {
    const char *options;  // both tools' options
    const char *limit;
    std::string command;
    int want;
  } cases[] = {
      {"", "0.2", "sleep 5", 124},
      {"--preserve-status", "0.2", "sleep 5", 128 + SIGTERM},
      {"-k 0.3", "0.2", "sh -c 'trap \"\" TERM; sleep 5 & wait; sleep 5'", 128 + SIGKILL},
      {"-k 0", "0.1", "sh -c 'trap \"\" TERM; sleep 0.5; exit 3'", 124},
      {"--preserve-status -k 0", "0.1", "sh -c 'trap \"\" TERM; sleep 0.5; exit 3'", 3},
      {"", "0.2", "sh -c 'trap \"echo done > " + marker + "; exit 0\" TERM; sleep 5 & wait'", 124},
      {"--preserve-status", "0.2", "sh -c 'trap \"echo done > " + marker + "; exit 0\" TERM; sleep 5 & wait'", 0},
      {"-s KILL", "0.2", "sh -c 'trap \"\" TERM; sleep 5'", 128 + SIGKILL},
      {"-s 9", "0.2", "sleep 5", 128 + SIGKILL},
      {"--preserve-status -s KILL", "0.2", "sleep 5", 128 + SIGKILL},
      {"-s INT", "0.2", "sleep 5", 124},
      {"-s sigusr1 --preserve-status", "0.2", "sleep 5", 128 + SIGUSR1},
      {"-s RTMIN+1 --preserve-status", "0.2", "sleep 5", 128 + SIGRTMIN + 1},
      {"", "0", "sh -c 'sleep 0.3; exit 4'", 4},
      {"", ".5", "sh -c 'exit 6'", 6},
      {"", "0.004m", "sleep 5", 124},
      {"", "1h", "sh -c 'exit 5'", 5},
      {"", "1d", "true", 0},
      {"", "5", "sh -c 'kill -USR1 $$'", 128 + SIGUSR1},
      {"", "5", "/no/such/program", 127},
      {"", "5", "no-such-program-in-path", 127},
      {"", "5", "/etc/passwd", 126},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.limit + " " + c.command);
    std::remove(marker.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    const int oracle = sh(std::string("timeout ") + c.options + " " + c.limit + " " + c.command + " 2>/dev/null");
    // Removing the marker is both the test and the cleanup: it succeeds only if the TERM handler
    // wrote the file, and it leaves none behind to be credited to quonctl's run.
    const bool oracleHandled = std::remove(marker.c_str()) == 0;
    const int got = sh(kQuonctl + " run " + c.options + " --timeout " + c.limit + " -- " + c.command + " 2>/dev/null");
    const bool handled = std::remove(marker.c_str()) == 0;
    // The oracle is held to the table first, so a timeout(1) that behaves differently here shows
    // up as such and not only as a mismatch with quonctl.
    EXPECT_EQ(oracle, c.want);
    EXPECT_EQ(got, oracle);
    EXPECT_EQ(handled, oracleHandled);
    // The bound covers both runs together; two uncut 5-second sleeps would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  }
  // Standard input passes through as timeout(1) passes it; without --stdin
  // the command reads /dev/null.
  EXPECT_EQ(quonctl_test::capture("printf 'a\\nb\\n' | timeout 5 cat").out, "a\nb\n");
  EXPECT_EQ(quonctl_test::capture("printf 'a\\nb\\n' | " + kQuonctl + " run --stdin --timeout 5 -- cat").out,
            "a\nb\n");
  EXPECT_EQ(quonctl_test::capture("printf 'a\\nb\\n' | " + kQuonctl + " run --timeout 5 -- cat").out, "");
}
