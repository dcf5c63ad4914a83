#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Tests write the library's fixed system paths; they run only inside the
// throw-away sandbox that ctest starts them in.
int main(int argc, char **argv) {
  if (std::getenv("QUON_SANDBOX") == nullptr || access("/etc/quon-sandbox", F_OK) != 0) {
    std::fprintf(stderr,
                 "%s: refusing to run outside the test sandbox; run it through ctest or "
                 "tests/sandbox/quon-sandbox\n",
                 argv[0]);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
