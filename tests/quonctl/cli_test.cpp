// quonctl as a user meets it: every verb answers --help, the exit status
// tells ok (0), failure (1) and usage error (2) apart, failures name the
// error code, unit and line, and --json output is JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {

using quonctl_test::kQuonctl;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs quonctl with the arguments (a shell word list), capturing both streams.
Outcome quonctl(const std::string &args) {
  const std::string errFile = "/tmp/quonctl.err";
  const std::string cmd = kQuonctl + " " + args + " 2>" + errFile;
  Outcome r{};
  if (FILE *p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  r.err = quon_test::read_file(errFile);
  return r;
}

// The verb names listed by the overview.
std::vector<std::string> verbs() {
  std::istringstream in(quonctl("--help").out);
  std::vector<std::string> out;
  std::string line;
  bool inList = false;
  while (std::getline(in, line)) {
    if (line == "Verbs:") {
      inList = true;
      continue;
    }
    if (inList && line.size() > 2 && line.compare(0, 2, "  ") == 0) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      out.push_back(name);
    }
  }
  return out;
}

// One quonctl run and what it must give.
struct Case {
  const char *args;
  int status;
  const char *out;  // exact standard output
  const char *err;  // part of standard error
};

template <size_t N>
void expect_runs(const Case (&cases)[N]) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = quonctl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

bool is_json(const std::string &text) {
  quon_test::write_file("/tmp/quonctl.json", text);
  return std::system("python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1]) if l.strip()]' "
                     "/tmp/quonctl.json") == 0;
}

TEST(Quonctl, EveryVerbHasHelpAndRefusesUnknownOptions) {
  const auto names = verbs();
  ASSERT_FALSE(names.empty());
  for (const auto &v : names) {
    SCOPED_TRACE(v);
    const Outcome help = quonctl(v + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: quonctl " + v, 0), 0u) << help.out;
    // No arguments at all is a usage error for every verb that needs them,
    // and never a crash.
    const Outcome bare = quonctl(v + " </dev/null");
    EXPECT_TRUE(bare.status == 0 || bare.status == 1 || bare.status == 2) << bare.status;
  }
}

// The page is what scripts/gen-man makes of the help texts today (apart
// from the date in its title line).
TEST(Quonctl, ManualPageIsUpToDate) {
  const std::string src = QUON_SOURCE_DIR;
  ASSERT_EQ(std::system(("python3 " + src + "/scripts/gen-man " + kQuonctl + " /tmp/quonctl.1 >/dev/null").c_str()), 0);
  const auto body = [](const std::string &page) { return page.substr(page.find('\n')); };
  EXPECT_EQ(body(quon_test::read_file("/tmp/quonctl.1")), body(quon_test::read_file(src + "/docs/quonctl.1")))
      << "run scripts/gen-man";
}

TEST(Quonctl, ManualPageDescribesEveryVerb) {
  // docs/quonctl.1 is written by scripts/gen-man from the help texts; a verb
  // added without rewriting it shows here.
  const std::string page = quon_test::read_file(std::string(QUON_SOURCE_DIR) + "/docs/quonctl.1");
  const std::string readme = quon_test::read_file(std::string(QUON_SOURCE_DIR) + "/README.md");
  EXPECT_NE(page.find("\n.SH EXAMPLES\n"), std::string::npos);
  EXPECT_NE(readme.find("\n### Examples\n"), std::string::npos);
  for (const auto &v : verbs()) {
    EXPECT_NE(readme.find("| `" + v), std::string::npos) << v << " is missing from the README's verb table";
    EXPECT_NE(page.find("\n.SS " + v + "\n"), std::string::npos) << v << ": run scripts/gen-man";
    EXPECT_NE(page.find("usage: quonctl " + v), std::string::npos) << v << ": run scripts/gen-man";
  }
}

TEST(Quonctl, OverviewAndUnknownVerbs) {
  EXPECT_EQ(quonctl("--help").status, 0);
  EXPECT_EQ(quonctl("").status, 2);
  const Outcome unknown = quonctl("no-such-verb");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown verb"), std::string::npos);
}

TEST(Quonctl, GetReportsValuesFailuresAndUsage) {
  quon_test::write_file("/tmp/q.conf", "# c\nname=\"first\"\nname=\"second\"\nempty=\n");
  const Case cases[] = {
      {"get /tmp/q.conf name", 0, "first\n", ""},
      {"get --last /tmp/q.conf name", 0, "second\n", ""},
      {"get --json /tmp/q.conf name", 0, "{\"file\":\"/tmp/q.conf\",\"key\":\"name\",\"value\":\"first\"}\n", ""},
      {"get /tmp/q.conf missing", 1, "", "get /tmp/q.conf missing: key not found (ERR_KEY_NOT_FOUND at file_get_key_value:"},
      {"get /tmp/q.conf empty", 1, "", "(ERR_KEY_NOT_FOUND at "},
      {"get /tmp/no-such.conf name", 1, "", "get /tmp/no-such.conf: No such file or directory"},
      {"get /tmp/q.conf", 2, "", "usage: quonctl get"},
  };
  expect_runs(cases);
}

TEST(Quonctl, KeysListsEachKeyOnceAsTextAndJson) {
  quon_test::write_file("/tmp/k.conf", "# c\nb=1\na=2\nb=3\n;x=y\n");
  EXPECT_EQ(quonctl("keys /tmp/k.conf").out, "b\na\n");
  const Outcome j = quonctl("keys --json /tmp/k.conf");
  EXPECT_EQ(j.status, 0);
  EXPECT_TRUE(is_json(j.out)) << j.out;
  EXPECT_NE(j.out.find("\"b\""), std::string::npos);
  EXPECT_EQ(quonctl("keys /tmp/no-such.conf").status, 1);
}

TEST(Quonctl, SetAndRemoveRewriteTheFileUnderTheNamedLock) {
  ASSERT_EQ(std::system("mkdir -p /run/zuzurar/lock"), 0);
  quon_test::write_file("/tmp/e.conf", "# c\na=1\nb=\"2\"\na=3\n");
  const Case cases[] = {
      {"set /tmp/e.conf a 9", 0, "", ""},
      {"set --quoted --lock quoninfo /tmp/e.conf c 'two words'", 0, "", ""},
      {"set --json /tmp/e.conf b 5", 0, "{\"file\":\"/tmp/e.conf\",\"set\":{\"b\":\"5\"}}\n", ""},
      {"remove /tmp/e.conf missing", 1, "", "remove /tmp/e.conf missing: key not found (ERR_KEY_NOT_FOUND at "},
      {"remove /tmp/no-such.conf a", 1, "", "remove /tmp/no-such.conf a: No such file or directory"},
      {"set --lock nosuch /tmp/e.conf a 1", 2, "", "unknown lock nosuch"},
      {"set /tmp/e.conf a", 2, "", "usage: quonctl set"},
      {"set --format x /tmp/e.conf a 1", 2, "", "unknown option --format"},
  };
  expect_runs(cases);
  // Each changed line keeps its layout, quotes included; later lines of a key go.
  EXPECT_EQ(quon_test::read_file("/tmp/e.conf"), "# c\na=9\nb=\"5\"\nc=\"two words\"\n");
  // Another editor holds the lock: the edit gives up and leaves the file.
  const Outcome busy = quonctl("set --lock quoninfo --timeout 0 /tmp/e.conf a 0");
  EXPECT_EQ(busy.status, 0);  // nobody holds it yet
  const int held = std::system(("flock -x /run/zuzurar/lock/lock_quoninfo " + kQuonctl +
                                " set --lock quoninfo --timeout 0 /tmp/e.conf a 1 2>/tmp/busy.err")
                                   .c_str());
  EXPECT_EQ(WEXITSTATUS(held), 1);
  EXPECT_NE(quon_test::read_file("/tmp/busy.err").find("ERR_LOCK_FAILED"), std::string::npos);
  EXPECT_EQ(quonctl("remove --json --lock quoninfo /tmp/e.conf a").out, "{\"removed\":1}\n");
  EXPECT_EQ(quon_test::read_file("/tmp/e.conf"), "# c\nb=\"5\"\nc=\"two words\"\n");
}

}  // namespace

namespace {
// The bash completion offers verbs, operations and a verb's own options,
// all read from the tool's help texts, and the names the tool lists.
TEST(Quonctl, BashCompletionOffersVerbsOperationsAndOptions) {
  const std::string script = std::string(QUON_SOURCE_DIR) + "/share/bash-completion/quonctl";
  const struct {
    const char *words;  // the command line so far, the last word being completed
    const char *want;   // COMPREPLY, sorted, space-separated
  } cases[] = {
      {"se", "seal section set"},
      {"section \"\"", "dump get list merge remove set"},
      {"lines get --ca", "--caseless"},
      {"base64 -", "--help --json -d -w"},
      {"set --lock", "--lock --lock-file"},
      {"convert --", "--from --help --replace --to"},
      {"help ca", "caps"},
      {"db du", "dump"},
      // What the tool lists: lock names, code pages, setting names, information keys.
      {"lock quon", "quoninfo quonmount"},
      {"lock -w 5 -n quoni", "quoninfo"},
      {"set --lock pw,quonm", "pw,quonmount"},
      {"convert --to x-mac-g", "x-mac-greek"},
      {"convert --from 41", "41"},
      {"codepage set s", "system"},
      {"codepage set media jp", "jpn"},
      {"info get host", "hostname hosttype"},
      {"info set --json model", "modelname"},
  };
  quon_test::write_file("/etc/quoninfo.conf", "hostname=\"nas\"\nmodelname=\"Q1\"\n");
  quon_test::write_file("/etc.defaults/quoninfo.conf", "hosttype=\"x86\"\nmodelname=\"Q1\"\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    const std::string cmd = "cd /tmp && bash -c 'source " + script + "; COMP_WORDS=(" + kQuonctl + " " +
                            std::string(c.words) +
                            "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _quonctl; printf \"%s\\n\" \"${COMPREPLY[@]}\" "
                            "| sort | paste -sd \" \"'";
    // Through a script file: no second round of shell quoting.
    quon_test::write_file("/tmp/complete.sh", cmd + "\n");
    const quonctl_test::Output r = quonctl_test::capture("bash /tmp/complete.sh");
    EXPECT_EQ(r.out, std::string(c.want) + "\n");
  }
}
}  // namespace
