// The rotor tables' exported names (t1, t2, t3, deck, buf) against callers
// that use the same names: one with unrelated globals of its own, one that
// declares and reads the published tables. Each is a program of its own
// (rotor_names_prog.c), since the clash is between a program's globals and
// the library's exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Ran {
  int status;
  std::string out;
};

Ran run(const char *prog) {
  Ran r{-1, ""};
  std::FILE *p = popen((std::string(prog) + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) r.out.append(chunk, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(RotorNames, CallersGlobalsNeitherCorruptNorAreCorrupted) {
  const Ran plain = run(ROTOR_PROG_PLAIN);
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_GT(plain.out.size(), 40u);
  struct {
    const char *prog;
  } callers[] = {{ROTOR_PROG_OWN_GLOBALS}, {ROTOR_PROG_READER}};
  for (const auto &c : callers) {
    SCOPED_TRACE(c.prog);
    const Ran r = run(c.prog);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, plain.out) << "sealed differently from a program without those names";
  }
}
