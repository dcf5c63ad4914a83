// The control file's fallback open: a kernel with protected_regular refuses
// a create-open (O_CREAT) of a file in /tmp that another user owns, even to
// root, while a plain open works. This machine's setting cannot be changed
// from a test, so the refusal is played by an interposed open(2).
#include <gtest/gtest.h>

#include <quoncore.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "sem/detail/sem_control.hpp"
#include "quon_test.hpp"

namespace {
// Off by default, so opens pass straight through until a test turns it on.
bool g_refuseCreate = false;
int g_createRefusals = 0;
}  // namespace

// Defined in the test executable with C linkage, this is found before libc's open in dynamic
// symbol lookup.
extern "C" int open(const char *path, int flags, ...) {
  using OpenFn = int (*)(const char *, int, ...);
  // RTLD_NEXT skips this definition and finds the next one. Looking up the default symbol could
  // return this function and recurse without end.
  static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  // Only a create-open of the control path is refused. A plain open of the same path still reaches
  // the real call, which is what lets a fallback succeed.
  if (g_refuseCreate && (flags & O_CREAT) && std::strcmp(path, quon::sem::kControlPath) == 0) {
    ++g_createRefusals;
    errno = EACCES;
    return -1;
  }
  return real(path, flags, mode);
}

class ControlFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { privateIpc_ = unshare(CLONE_NEWIPC) == 0; }
  void SetUp() override {
    ASSERT_TRUE(privateIpc_);
    // Each test starts without the file, and a failure because it is already missing does not
    // matter.
    unlink(quon::sem::kControlPath);
  }
  // Runs even when an ASSERT has ended the test early, so the refusal cannot leak into the next
  // one.
  void TearDown() override { g_refuseCreate = false; }
  static bool privateIpc_;
};
bool ControlFile::privateIpc_ = false;

TEST_F(ControlFile, RefusedCreateOpenFallsBackToTheExistingFile) {
  quon_test::write_file(quon::sem::kControlPath, "");
  g_refuseCreate = true;
  g_createRefusals = 0;
  const int fd = quon::sem::open_control_file(quon::sem::kControlPath);
  ASSERT_GE(fd, 0) << strerror(errno);
  // Exactly one refusal means the create-open was tried first and the descriptor then came from an
  // open without O_CREAT.
  EXPECT_EQ(g_createRefusals, 1);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // Closing also drops the flock taken above, which would conflict with one taken through another
  // open of the same file.
  close(fd);

  const int id = QLIBCSemOpen(0x5201);
  ASSERT_GE(id, 0);
  EXPECT_EQ(QLIBCSemLock(id), 0);
  EXPECT_EQ(QLIBCSemUnlock(id), 0);
  QLIBCSemClose(id);
}

TEST_F(ControlFile, RefusedCreateOpenOfAMissingFileFails) {
  g_refuseCreate = true;
  errno = 0;
  EXPECT_EQ(quon::sem::open_control_file(quon::sem::kControlPath), -1);
  // ENOENT comes from the plain open that follows. EACCES here would mean that the fallback was
  // not tried or that its error was lost.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(QLIBCSemOpen(0x5202), -1);
  EXPECT_FALSE(quon_test::file_exists(quon::sem::kControlPath));
}

TEST_F(ControlFile, PlainPathCreatesTheFileWithTheCreationMask) {
  const mode_t old = umask(022);
  const int fd = quon::sem::open_control_file(quon::sem::kControlPath);
  // The umask belongs to the whole process, so it is restored before any ASSERT can leave the
  // test.
  umask(old);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  close(fd);
}
