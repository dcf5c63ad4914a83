// The inter-process semaphore: creation, open counts, exclusion, killed holders, refusals.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "quon_test.hpp"

namespace {

constexpr const char *kControl = "/tmp/sem_control";

// On Linux the caller has to define the union that semctl takes as its fourth argument.
union SemArg {
  int val;
  struct semid_ds *buf;
  unsigned short *array;
};

// Semaphore 0 is the lock, 1 when free and 0 when held. Semaphore 1 counts the opens.
int semval(int id, int num) { return semctl(id, num, GETVAL); }

// Any failure of IPC_STAT counts as a missing set, so the caller needs read permission on the set
// for a true answer.
bool set_exists(int id) {
  struct semid_ds ds {};
  SemArg a{};
  a.buf = &ds;
  return semctl(id, 0, IPC_STAT, a) == 0;
}

// Runs `body` in a child process and returns its exit status (the body's
// result, 0 for success); a hang ends in SIGALRM.
int in_child(const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    // _exit skips the exit handlers and buffered output inherited from the test program. Checks
    // inside the body must be returned as a number, because a failed EXPECT in the child would not
    // reach the parent.
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal gives 128 plus its number, so a hang cut off by SIGALRM (14) returns
  // 142 and cannot pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Semaphore sets live in the IPC namespace, which the test sandbox does not
// replace: every test runs in a private one, so no set of this machine is
// touched and parallel runs cannot meet.
class Semaphore : public ::testing::Test {
 protected:
  // Children forked later inherit this namespace and so see the same sets. A failure is only
  // stored here and then fails each test in SetUp.
  static void SetUpTestSuite() { privateIpc_ = unshare(CLONE_NEWIPC) == 0; }
  void SetUp() override { ASSERT_TRUE(privateIpc_) << "no private IPC namespace: " << strerror(errno); }
  static bool privateIpc_;
};
bool Semaphore::privateIpc_ = false;

}  // namespace

TEST_F(Semaphore, NewSetIsFreeCountsItsOpensAndGoesWithTheLastClose) {
  const int id = QLIBCSemOpen(0x5101);
  ASSERT_GE(id, 0) << strerror(errno);
  EXPECT_EQ(semval(id, 0), 1);
  EXPECT_EQ(semval(id, 1), 1);
  struct semid_ds ds {};
  SemArg a{};
  a.buf = &ds;
  ASSERT_EQ(semctl(id, 0, IPC_STAT, a), 0);
  // The umask does not apply to semaphore sets, so the mode can be compared exactly.
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0666u);
  EXPECT_EQ(ds.sem_nsems, 2u);
  struct stat st {};
  // lstat does not follow links, so a symbolic link at this path would fail the regular-file check
  // below.
  ASSERT_EQ(lstat(kControl, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A second process joins the same set and leaves it standing.
  EXPECT_EQ(in_child([&] {
              const int other = QLIBCSemOpen(0x5101);
              if (other != id || semval(id, 1) != 2) return 1;
              QLIBCSemClose(other);
              return 0;
            }),
            0);
  EXPECT_TRUE(set_exists(id));
  EXPECT_EQ(semval(id, 1), 1);
  // The count goes from 1 to 2 here, back to 1 with the first close, and to 0 with the second,
  // which removes the set.
  EXPECT_EQ(QLIBCSemOpen(0x5101), id);  // this process again: counted twice
  QLIBCSemClose(id);
  EXPECT_TRUE(set_exists(id));
  QLIBCSemClose(id);
  EXPECT_FALSE(set_exists(id));
  errno = 0;
  EXPECT_EQ(QLIBCSemLock(id), -1);
  EXPECT_TRUE(errno == EINVAL || errno == EIDRM) << errno;
}

TEST_F(Semaphore, OpenInitialisesOnlyASetNoOperationHasTouched) {
  SemArg a{};
  // Created elsewhere, never operated on: whatever it holds is reset.
  const int fresh = semget(0x5102, 2, IPC_CREAT | 0600);
  ASSERT_GE(fresh, 0);
  unsigned short junk[2] = {7, 7};
  a.array = junk;
  // SETALL changes the values but is not a semop, so sem_otime stays 0 and the set still counts as
  // untouched.
  ASSERT_EQ(semctl(fresh, 0, SETALL, a), 0);
  EXPECT_EQ(QLIBCSemOpen(0x5102), fresh);
  EXPECT_EQ(semval(fresh, 0), 1);
  EXPECT_EQ(semval(fresh, 1), 1);

  // In use (held, two opens): joined as it is.
  const int used = semget(0x5103, 2, IPC_CREAT | 0600);
  ASSERT_GE(used, 0);
  unsigned short held[2] = {0, 2};
  a.array = held;
  ASSERT_EQ(semctl(used, 0, SETALL, a), 0);
  sembuf touch{0, 0, IPC_NOWAIT};  // an operation that changes nothing
  // Waiting for zero on semaphore 0 succeeds at once because it holds 0. The semop sets sem_otime,
  // which marks the set as used while leaving both values alone.
  ASSERT_EQ(semop(used, &touch, 1), 0);
  EXPECT_EQ(QLIBCSemOpen(0x5103), used);
  EXPECT_EQ(semval(used, 0), 0);
  // The two opens planted above plus this one.
  EXPECT_EQ(semval(used, 1), 3);
  EXPECT_EQ(QLIBCSemTryLock(used), -1);
  EXPECT_EQ(errno, EAGAIN);

  // A set of another size under the key cannot be joined.
  ASSERT_GE(semget(0x5104, 1, IPC_CREAT | 0600), 0);
  errno = 0;
  EXPECT_EQ(QLIBCSemOpen(0x5104), -1);
  // semget refuses to return an existing set with fewer semaphores than asked for: here it has 1
  // and 2 are needed.
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(Semaphore, ExcludesSeveralProcessesFromTheCriticalStretch) {
  struct Shared {
    std::atomic<int> inside;
    std::atomic<int> overlaps;
    std::atomic<int> wrongId;
    long counter;  // updated read-yield-write: only the lock keeps it exact
  };
  // The mapping must be shared and made before the forks, otherwise each child would count in its
  // own copy.
  void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto *sh = new (mem) Shared{};
  // This open is held until all children are done, so no child's close can be the last one.
  // Without it the set could be removed and made anew under another identifier between children.
  const int id = QLIBCSemOpen(0x5105);
  ASSERT_GE(id, 0);

  constexpr int kProcs = 4, kRounds = 400;
  pid_t kids[kProcs];
  for (int p = 0; p < kProcs; ++p) {
    kids[p] = fork();
    ASSERT_GE(kids[p], 0);
    if (kids[p] == 0) {
      alarm(60);
      const int mine = QLIBCSemOpen(0x5105);
      if (mine != id) sh->wrongId++;
      for (int r = 0; r < kRounds; ++r) {
        if (QLIBCSemLock(mine) != 0) _exit(2);
        // fetch_add returns the value before the addition, so anything but 0 means that another
        // process is already inside.
        if (sh->inside.fetch_add(1) != 0) sh->overlaps++;
        const long c = sh->counter;
        // Yielding between the read and the write widens the window for a lost update: two
        // processes that both read 5 would both write 6.
        sched_yield();
        sh->counter = c + 1;
        sh->inside.fetch_sub(1);
        if (QLIBCSemUnlock(mine) != 0) _exit(3);
      }
      QLIBCSemClose(mine);
      _exit(0);
    }
  }
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(sh->overlaps.load(), 0);
  EXPECT_EQ(sh->wrongId.load(), 0);
  // 4 processes times 400 rounds make 1600, and each lost update would leave the counter lower.
  EXPECT_EQ(sh->counter, long{kProcs} * kRounds);
  EXPECT_EQ(semval(id, 0), 1);
  EXPECT_EQ(semval(id, 1), 1);  // every child's open was closed
  QLIBCSemClose(id);
  EXPECT_FALSE(set_exists(id));
  munmap(mem, sizeof(Shared));
}

TEST_F(Semaphore, LockWaitsForTheHolderAndTryLockDoesNot) {
  const int id = QLIBCSemOpen(0x5106);
  ASSERT_GE(id, 0);
  ASSERT_EQ(QLIBCSemLock(id), 0);
  // No owner: the same thread cannot take it again either.
  EXPECT_EQ(QLIBCSemTryLock(id), -1);
  EXPECT_EQ(errno, EAGAIN);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    alarm(20);
    close(fds[0]);
    const int busy = QLIBCSemTryLock(id) == -1 && errno == EAGAIN;
    // Sent before the blocking lock, so the parent knows that the attempt without waiting is over
    // and that the child is about to wait.
    if (write(fds[1], busy ? "b" : "x", 1) != 1) _exit(1);
    if (QLIBCSemLock(id) != 0) _exit(1);
    if (write(fds[1], "L", 1) != 1) _exit(1);
    _exit(QLIBCSemUnlock(id) == 0 ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early gives end of file instead of a
  // read that blocks forever.
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'b');
  pollfd pfd{fds[0], POLLIN, 0};
  // A result of 0 means that 300 ms passed with neither the "L" byte nor a hang-up from the child.
  EXPECT_EQ(poll(&pfd, 1, 300), 0) << "the child got the lock while it was held";
  ASSERT_EQ(QLIBCSemUnlock(id), 0);
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'L');
  int status = 0;
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
  EXPECT_EQ(semval(id, 0), 1);
  QLIBCSemClose(id);
}

TEST_F(Semaphore, LockOfAKilledHolderIsReleasedButItsOpenStaysCounted) {
  const int id = QLIBCSemOpen(0x5107);
  ASSERT_GE(id, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    close(fds[0]);
    const int mine = QLIBCSemOpen(0x5107);
    if (mine != id || QLIBCSemLock(mine) != 0) _exit(1);
    if (write(fds[1], "L", 1) != 1) _exit(1);
    // Keeps the lock held, with no unlock or close, until SIGKILL arrives.
    for (;;) pause();
  }
  close(fds[1]);
  char c = 0;
  // The byte is written after the lock was taken, so the failing attempt below does not race with
  // the child.
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);
  EXPECT_EQ(QLIBCSemTryLock(id), -1);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(kill(kid, SIGKILL), 0);
  int status = 0;
  // The kernel undoes a dying process's semaphore operations before its parent can reap it, so the
  // lock must be free once this returns.
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  EXPECT_EQ(QLIBCSemTryLock(id), 0);
  EXPECT_EQ(QLIBCSemUnlock(id), 0);
  EXPECT_EQ(semval(id, 1), 2);  // the dead process never closed
  QLIBCSemClose(id);
  // The close takes the count from 2 to 1, and the dead process's open keeps the set standing.
  EXPECT_TRUE(set_exists(id));
}

TEST_F(Semaphore, UnlockOfAFreeLockIsRefusedAndKeepsItExclusive) {
  const int id = QLIBCSemOpen(0x5108);
  ASSERT_GE(id, 0);
  errno = 0;
  EXPECT_EQ(QLIBCSemUnlock(id), -1);
  EXPECT_EQ(errno, EPERM);
  // If the refused unlock had raised the value to 2, two holders could get in at once. The child's
  // attempt below checks the same from outside.
  EXPECT_EQ(semval(id, 0), 1);
  ASSERT_EQ(QLIBCSemLock(id), 0);
  EXPECT_EQ(in_child([&] { return QLIBCSemTryLock(id) == -1 && errno == EAGAIN ? 0 : 1; }), 0);
  EXPECT_EQ(QLIBCSemUnlock(id), 0);
  EXPECT_EQ(QLIBCSemUnlock(id), -1);
  EXPECT_EQ(semval(id, 0), 1);
  QLIBCSemClose(id);
}

TEST_F(Semaphore, CloseWithoutAnOpenLeftNeverWaits) {
  const int id = QLIBCSemOpen(0x5109);
  ASSERT_GE(id, 0);
  SemArg a{};
  a.val = 0;
  ASSERT_EQ(semctl(id, 1, SETVAL, a), 0);  // the count lost its open
  // Run in a child so that a close waiting on the zero count is ended by the alarm. The body also
  // expects the set to be removed.
  EXPECT_EQ(in_child([&] {
              QLIBCSemClose(id);
              return set_exists(id) ? 1 : 0;
            }),
            0);
  // The control file's flock was released: opens go on.
  const int again = QLIBCSemOpen(0x5109);
  // The old set is gone, so the new identifier may differ and only its validity is checked.
  EXPECT_GE(again, 0);
  QLIBCSemClose(again);
}

TEST_F(Semaphore, NegativeIdentifiersAreRefusedWithoutASystemCall) {
  unlink(kControl);
  // A marker value: a failing system call would overwrite errno and be noticed below.
  errno = 4242;
  EXPECT_EQ(QLIBCSemLock(-1), -1);
  EXPECT_EQ(QLIBCSemTryLock(-2), -1);
  EXPECT_EQ(QLIBCSemUnlock(-3), -1);
  QLIBCSemClose(-4);
  EXPECT_EQ(errno, 4242);
  EXPECT_FALSE(quon_test::file_exists(kControl));  // close did not even open it
}

TEST_F(Semaphore, ControlFileThatCannotBeUsedFailsTheOpenWithALogLine) {
  // Each case plants something other than a regular file at the control path and names the errno
  // that the open must leave.
  const struct {
    const char *what;
    std::function<void()> plant;
    int err;
  } cases[] = {
      {"symbolic link", [] { symlink("/tmp/planted-target", kControl); }, ELOOP},
      {"dangling link to /etc", [] { symlink("/etc/quon-sem-planted", kControl); }, ELOOP},
      {"FIFO", [] { mkfifo(kControl, 0666); }, EINVAL},
      {"directory", [] { mkdir(kControl, 0777); }, EISDIR},
  };
  for (const auto &c : cases) {
    // unlink clears a link or FIFO left by the previous round and rmdir clears a directory. The
    // call that does not fit simply fails, and errno is reset afterwards.
    unlink(kControl);
    rmdir(kControl);
    c.plant();
    quon_test::clear_log();
    errno = 0;
    EXPECT_EQ(QLIBCSemOpen(0x510A), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what;
    EXPECT_TRUE(quon_test::log_contains(std::string("enter critical section fail: ") + strerror(c.err)))
        << c.what;
    // Neither link target may come into being, which shows that the open did not create a file
    // through the link.
    EXPECT_FALSE(quon_test::file_exists("/tmp/planted-target"));
    EXPECT_FALSE(quon_test::file_exists("/etc/quon-sem-planted"));
  }
  unlink(kControl);
  rmdir(kControl);

  // A close that cannot take the control flock leaves the count alone.
  const int id = QLIBCSemOpen(0x510B);
  ASSERT_GE(id, 0);
  unlink(kControl);
  ASSERT_EQ(symlink("/tmp/planted-target", kControl), 0);
  quon_test::clear_log();
  // The close returns nothing, so its failure shows only in the log and in the unchanged count.
  QLIBCSemClose(id);
  EXPECT_TRUE(quon_test::log_contains("enter critical section fail: "));
  EXPECT_TRUE(set_exists(id));
  EXPECT_EQ(semval(id, 1), 1);
  unlink(kControl);
  // With the link gone the close can take its flock, and the count drops from 1 to 0, which
  // removes the set.
  QLIBCSemClose(id);
  EXPECT_FALSE(set_exists(id));
}

TEST_F(Semaphore, ReadOnlyTmpFailsTheOpen) {
  EXPECT_EQ(in_child([] {
              // The new mount namespace belongs to the child alone. Codes 10 to 12 report a failed
              // setup, while 1 and 2 report a failed check.
              if (unshare(CLONE_NEWNS) != 0) return 10;
              // Without making the whole tree private, the mount over /tmp could propagate back to
              // the parent's namespace.
              if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
              if (mount("quon-ro-tmp", "/tmp", "tmpfs", MS_RDONLY, nullptr) != 0) return 12;
              quon_test::clear_log();
              errno = 0;
              if (QLIBCSemOpen(0x510C) != -1 || errno != EROFS) return 1;
              return quon_test::log_contains("enter critical section fail: Read-only file system") ? 0 : 2;
            }),
            0);
}

TEST_F(Semaphore, ControlFileMadeByAnotherUserIsUsedAsItIs) {
  unlink(kControl);
  quon_test::write_file(kControl, "");
  if (chown(kControl, 4321, 4321) != 0) GTEST_SKIP() << "no other user to own the file: " << strerror(errno);
  // Others get read access only, so the unprivileged child below can open the file for reading but
  // not for writing.
  ASSERT_EQ(chmod(kControl, 0644), 0);
  const int id = QLIBCSemOpen(0x510D);
  ASSERT_GE(id, 0);
  EXPECT_EQ(quon_test::read_file(kControl), "");  // never written
  // An unprivileged user can open it for its flock too.
  EXPECT_EQ(in_child([] {
              // The group has to change first, because after setuid the process no longer has the
              // right to change it.
              if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
              const int other = QLIBCSemOpen(0x510D);
              if (other < 0) return 1;
              QLIBCSemClose(other);
              return 0;
            }),
            0);
  QLIBCSemClose(id);
  unlink(kControl);
}

namespace {
// The first alarm has to run a handler, since the default action would kill the child instead of
// interrupting its wait. If the lock goes on waiting, the second alarm kills it and in_child
// returns 142.
void on_alarm(int) {
  // A second alarm ends a lock that would wait on regardless.
  signal(SIGALRM, SIG_DFL);
  alarm(10);
}
}  // namespace

TEST_F(Semaphore, SignalEndsAWaitingLockWithEintr) {
  const int id = QLIBCSemOpen(0x510E);
  ASSERT_GE(id, 0);
  ASSERT_EQ(QLIBCSemLock(id), 0);
  EXPECT_EQ(in_child([&] {
              struct sigaction sa {};
              sa.sa_handler = on_alarm;
              sa.sa_flags = SA_RESTART;  // semop is never restarted
              sigaction(SIGALRM, &sa, nullptr);
              // A process has one pending alarm, so this replaces the 20 seconds set by in_child.
              alarm(1);
              errno = 0;
              return QLIBCSemLock(id) == -1 && errno == EINTR ? 0 : 1;
            }),
            0);
  EXPECT_EQ(semval(id, 0), 0);  // still held here, nothing taken by the child
  EXPECT_EQ(QLIBCSemUnlock(id), 0);
  QLIBCSemClose(id);
}
