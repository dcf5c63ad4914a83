// Store handles: opening (create, bad-format handling, refusals), records, cursors and their failures.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bdb/detail/db185.h"
#include "quon_test.hpp"
#include "store_fixture.hpp"

using quon_test::TempDir;
using quon_test::clear_err;
using namespace store_test;

namespace {

// Runs fn in a child process and returns its exit status.
template <class F>
int in_child(F fn) {
  // The child is a copy of the whole test process, so fn may change its identity or other
  // process-wide state without touching the tests that follow. What fn returns must fit in eight
  // bits, since an exit status carries no more.
  pid_t pid = fork();
  // _exit ends the child without running destructors or exit handlers, so the child's copies of
  // the parent's objects clean nothing up, and the child never returns into the test body.
  if (pid == 0) _exit(fn());
  int st = 0;
  waitpid(pid, &st, 0);
  // Death by a signal comes back as 128 plus the signal number, so signal 11 gives 139 and stands
  // apart from the small codes fn returns.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A linear congruential sequence from a fixed seed: the same n gives the same bytes on every run,
// and a shorter result is a prefix of a longer one. The unsigned arithmetic wraps modulo 2^32
// where the type has 32 bits, and the shift takes bits 16 to 23, because the low bits of such a
// sequence repeat quickly. The first step gives x = 3554416254 (0xD3DC167E), so the first byte is
// 0xDC.
std::string garbage(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (auto &c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

// Builds a real store of 50 records through the library and returns its file as bytes, for tests
// that copy or cut it. The source file valid-src.db stays in dir, so a test that lists the
// directory must look for other names.
std::string valid_store_bytes(const TempDir &dir) {
  const std::string p = dir.file("valid-src.db");
  {
    // The handle lives only in this inner block, so the store is closed before the file is read
    // back.
    Store s = open_store(p);
    for (int i = 0; i < 50; ++i) put(s.get(), "key" + std::to_string(i), std::string(100, 'v'));
  }
  return quon_test::read_file(p);
}

}  // namespace

TEST(StoreOpen, MissingFileNeedsCreate) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  clear_err();
  // O_RDWR without O_CREAT must fail on a missing path and must not leave a new file behind, which
  // the check of the path below confirms.
  EXPECT_EQ(QLIBCBdbOpen(path.c_str(), O_RDWR, 0), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_NO_SUCH_FILE);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_open");
  EXPECT_FALSE(quon_test::file_exists(path));

  // Without flags open_store has to create the store, since the path was just shown not to exist.
  Store s = open_store(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->nCursorType, BDB_CURSOR_NEXT);
  EXPECT_TRUE(walk(s.get(), 0).empty());
  // Dropping the handle closes the store; a store without a single record must still leave a file,
  // and the O_EXCL open below relies on that file being there.
  s.reset();
  EXPECT_TRUE(quon_test::file_exists(path));

  clear_err();
  // The path is taken, so O_EXCL fails with EEXIST, which is 17 on Linux. This is an ordinary open
  // failure, not a format error, and the existing store stays in place.
  EXPECT_EQ(QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_TRUE(quon_test::log_contains("errno=17/File exists, dbopen failed."));
  EXPECT_TRUE(quon_test::file_exists(path));

  clear_err();
  EXPECT_EQ(QLIBCBdbOpen("", O_RDONLY, 0), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCBdbOpen(nullptr, O_RDONLY, 0), nullptr);
}

TEST(StoreOpen, FlagsOutsideTheAcceptedSetAreRefusedBeforeOpening) {
  TempDir dir;
  const std::string path = dir.file("bad.db");
  // A bad-format file: if any of these reached the engine it would be set aside.
  quon_test::write_file(path, garbage(5000));
  // On Linux O_WRONLY is 1 and O_RDWR is 2, so the second case has the access mode 3, which is
  // neither of them. The cases after it each add one flag to a combination that would otherwise be
  // accepted.
  const int cases[] = {O_WRONLY,          O_RDWR | O_WRONLY, O_RDWR | O_APPEND, O_RDONLY | O_CLOEXEC,
                       O_RDWR | O_SYNC,   O_RDWR | O_NOFOLLOW, O_RDWR | O_CREAT | O_DIRECTORY,
                       O_RDONLY | O_NOCTTY};
  for (int flags : cases) {
    clear_err();
    EXPECT_EQ(QLIBCBdbOpen(path.c_str(), flags, 0), nullptr) << std::hex << flags;
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << std::hex << flags;
    EXPECT_TRUE(quon_test::file_exists(path)) << std::hex << flags;
  }
  // Every accepted combination gets to the engine (which opens a fresh store).
  const int accepted[] = {O_RDONLY, O_RDWR, O_RDWR | O_CREAT | O_EXCL, O_RDWR | O_TRUNC,
                          O_RDONLY | O_NONBLOCK};
  for (int flags : accepted) {
    // The flags become part of the name, so each combination works on a store of its own.
    const std::string p = dir.file("ok" + std::to_string(flags) + ".db");
    { Store s = open_store(p); }
    // The store was created just above so that the flags without O_CREAT find one; O_EXCL needs
    // the opposite, a path that is free.
    if (flags & O_EXCL) unlink(p.c_str());
    Store s = open_store(p, flags);
    EXPECT_TRUE(s) << std::hex << flags;
  }
}

TEST(StoreOpen, BadFormatFileIsKeptByReadersAndSetAsideByWriters) {
  TempDir dir;
  const std::string valid = valid_store_bytes(dir);
  struct {
    const char *name;
    std::string content;
  } cases[] = {
      {"text", "share=public\nnot a store at all, just text that is long enough\n"},
      {"tiny", "ab"},
      {"random", garbage(8192)},
      {"truncated-meta", valid.substr(0, 20)},
  };
  // Each case has its own file name, so the search for the file set aside finds that case's file
  // alone.
  for (const auto &c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".db");
    quon_test::write_file(path, c.content);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A reader changes nothing: same file, same bytes, same times.
    for (int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK}) {
      // The log is emptied for each open, or the message of the first round would satisfy the
      // check in the second.
      quon_test::clear_log();
      clear_err();
      EXPECT_EQ(QLIBCBdbOpen(path.c_str(), flags, 0), nullptr) << c.name;
      EXPECT_EQ(QLIBCErrGet(), ERR_DB_OPEN_FAILED) << c.name;
      EXPECT_TRUE(quon_test::log_contains("bdb_open:")) << c.name;
      EXPECT_TRUE(quon_test::log_contains("[" + path + "] format error, left as it is.")) << c.name;
      struct stat after {};
      ASSERT_EQ(stat(path.c_str(), &after), 0) << c.name;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
      EXPECT_EQ(quon_test::read_file(path), c.content) << c.name;
    }
    // A writer sets it aside beside the store, bytes and all, and says where.
    quon_test::clear_log();
    clear_err();
    // Even with O_CREAT the open that meets the bad file fails: it only moves the file away, and
    // an empty store appears no sooner than the next creating open.
    EXPECT_EQ(QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0), nullptr) << c.name;
    EXPECT_EQ(QLIBCErrGet(), ERR_DB_OPEN_FAILED) << c.name;
    EXPECT_FALSE(quon_test::file_exists(path)) << c.name;
    const auto aside = names_starting(dir.path(), std::string(c.name) + ".db.bad-");
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(quon_test::read_file(dir.file(aside[0])), c.content) << c.name;
    EXPECT_TRUE(quon_test::log_contains("[" + path + "] format error, set aside as " + aside[0] + "."))
        << c.name;
    struct stat st {};
    ASSERT_EQ(stat(dir.file(aside[0]).c_str(), &st), 0);
    // The same inode shows that the file was renamed, not copied and deleted.
    EXPECT_EQ(st.st_ino, before.st_ino) << c.name;

    // The path is free: the next creating open makes an empty store.
    Store s = open_store(path);
    ASSERT_TRUE(s) << c.name;
    EXPECT_TRUE(walk(s.get(), 0).empty()) << c.name;
  }
}

TEST(StoreOpen, OnlyABadFormatRegularFileIsEverSetAside) {
  TempDir dir;
  // A valid store, read-only and read-write.
  const std::string store = dir.file("valid.db");
  quon_test::write_file(store, valid_store_bytes(dir));
  // Each temporary handle is gone at the end of its statement, so the read-only one is closed
  // before the store is opened for writing.
  EXPECT_TRUE(open_store(store, O_RDONLY));
  EXPECT_TRUE(open_store(store, O_RDWR));
  EXPECT_TRUE(quon_test::file_exists(store));

  // An empty file is a new store to the engine, not a bad one.
  const std::string empty = dir.file("empty.db");
  quon_test::write_file(empty, "");
  EXPECT_TRUE(open_store(empty, O_RDONLY));
  EXPECT_TRUE(quon_test::file_exists(empty));

  // A directory, for reading and for writing.
  const std::string sub = dir.file("dir.db");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // The system itself opens a directory for O_RDONLY but refuses it for writing with EISDIR. All
  // three flags must still end as ERR_OPEN_FAILED, since a format error would let a writer move
  // the directory away.
  for (int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT}) {
    clear_err();
    EXPECT_EQ(QLIBCBdbOpen(sub.c_str(), flags, 0), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    struct stat st {};
    EXPECT_EQ(stat(sub.c_str(), &st), 0);
  }

  // A link to a bad-format file: a reader leaves both; a writer sets the
  // target aside in its own directory and leaves the link.
  const std::string target = dir.file("target.db"), link = dir.file("link.db");
  const std::string junk = garbage(3000);
  quon_test::write_file(target, junk);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The reader has to come first, because the writer's round takes the target away.
  for (int flags : {O_RDONLY, O_RDWR}) {
    clear_err();
    EXPECT_EQ(QLIBCBdbOpen(link.c_str(), flags, 0), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_DB_OPEN_FAILED);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and fail once the target has been set
    // aside.
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The target is there after the O_RDONLY round and gone after the O_RDWR round.
    EXPECT_EQ(quon_test::file_exists(target), flags == O_RDONLY);
  }
  const auto aside = names_starting(dir.path(), "target.db.bad-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(quon_test::read_file(dir.file(aside[0])), junk);
  // The trailing dot keeps the link's own name out of the match, so only a file set aside under
  // the link's name would show up here.
  EXPECT_TRUE(names_starting(dir.path(), "link.db.").empty());
}

TEST(StoreOpen, PermissionErrorKeepsTheFile) {
  TempDir dir;
  // The other user must be able to pass through the directory, so that the refusal comes from the
  // mode of the files and not from the path to them.
  chmod(dir.path().c_str(), 0755);
  const std::string locked = dir.file("locked.db"), bad = dir.file("locked-bad.db");
  quon_test::write_file(locked, valid_store_bytes(dir));
  quon_test::write_file(bad, garbage(4096));
  chmod(locked.c_str(), 0600);
  chmod(bad.c_str(), 0600);
  // An unprivileged user, in a child so the test keeps its own identity.
  const int rc = in_child([&] {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. Code 10 means the switch itself failed, as it does when the tests don't run as root,
    // and the check below then fails too.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    // Bit 1 records an open that succeeded and bit 2 an error other than a permission error, over
    // both files together; 0 means both were refused as they should be. The bad-format file is
    // included because its content can't be judged without reading it.
    int result = 0;
    for (const std::string *p : {&locked, &bad}) {
      clear_err();
      if (QLIBCBdbOpen(p->c_str(), O_RDONLY, 0) != nullptr) result |= 1;
      if (QLIBCErrGet() != ERR_PERMISSION_DENIED) result |= 2;
    }
    return result;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(quon_test::file_exists(locked));
  EXPECT_TRUE(quon_test::file_exists(bad));
}

TEST(StoreOpen, DescriptorIsCloseOnExec) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_TRUE(s);
  // The handle keeps the engine's DB object in its db field; the cast gives access to the engine's
  // own call for the descriptor.
  DB *db = reinterpret_cast<DB *>(s->db);
  const int fd = db->fd(db);
  ASSERT_GE(fd, 0);
  // Without this flag a program started by exec would inherit the open store.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(StoreOpen, TruncatedStoreIsRefusedAsBadFormat) {
  TempDir dir;
  const std::string src = dir.file("full.db");
  {
    Store s = open_store(src);
    // Keys run from key1000 to key1299, all of one length, so they sort in the order written. The
    // values grow from 100 to 399 bytes, 74850 in total before encoding, against a largest fixed
    // cut of 20480.
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(put(s.get(), "key" + std::to_string(1000 + i), std::string(100 + i, 'v')));
  }
  const std::string full = quon_test::read_file(src);
  // Cut inside the meta page, at page bounds and inside the last page: the
  // pages the tree names are missing, for readers and writers alike.
  for (int flags : {O_RDONLY, O_RDWR}) {
    for (size_t cut : {size_t(40), size_t(4096), size_t(20480), full.size() - 1}) {
      const std::string path = dir.file("cut.db");
      quon_test::write_file(path, full.substr(0, cut));
      clear_err();
      EXPECT_FALSE(open_store(path, flags)) << cut;
      EXPECT_EQ(QLIBCErrGet(), ERR_DB_OPEN_FAILED) << cut;
      EXPECT_EQ(quon_test::file_exists(path), flags == O_RDONLY) << cut;
      // A writer's round leaves a file set aside; it is removed so that the eight rounds, which
      // share one path, don't pile them up.
      for (const std::string &aside : names_starting(dir.path(), "cut.db.bad-")) unlink(dir.file(aside).c_str());
    }
  }
}

TEST(StoreRecords, ValuesComeBackUnchangedButAreEncodedInTheFile) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  // One mebibyte is larger than any page of the engine, so this value has to be spread over many
  // pages and joined again on reading.
  const std::string big = garbage(1 << 20);
  // The explicit length keeps the zero bytes; without it the string would end after the first
  // letter.
  const std::string binary("a\0b\0\xff\x01", 6);
  {
    Store s = open_store(path);
    ASSERT_TRUE(s);
    ASSERT_TRUE(put(s.get(), "share", "public-volume-one-readable-text"));
    ASSERT_TRUE(put(s.get(), "big", big));
    ASSERT_TRUE(put(s.get(), std::string_view("bin\0key", 7), binary));
    ASSERT_TRUE(put(s.get(), "x", "1"));
  }
  // The handle is closed by now, so these are the bytes as they rest on disk.
  const std::string bytes = quon_test::read_file(path);
  EXPECT_NE(bytes.find("share"), std::string::npos);  // keys as given
  EXPECT_EQ(bytes.find("public-volume-one-readable-text"), std::string::npos);

  // A new handle makes the values come from the file and through decoding, not from anything the
  // writing handle still held.
  Store s = open_store(path, O_RDONLY);
  ASSERT_TRUE(s);
  EXPECT_EQ(get(s.get(), "share"), "public-volume-one-readable-text");
  EXPECT_EQ(get(s.get(), "big"), big);
  EXPECT_EQ(get(s.get(), std::string_view("bin\0key", 7)), binary);
  EXPECT_EQ(get(s.get(), "x"), "1");
}

TEST(StoreRecords, GetReusesTheBufferAndZeroFillsBeyondTheValue) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_TRUE(put(s.get(), "k", "abc"));
  ASSERT_TRUE(put(s.get(), "long", std::string(100, 'L')));
  // On the way in cb is the size of the block, on the way out the length of the value. The block
  // must come from malloc, since the library may have to enlarge it.
  size_t cb = 64;
  void *buf = std::malloc(cb);
  // The filler is neither zero nor part of the value, so a byte the call leaves alone would show
  // in the loop below.
  std::memset(buf, 0x7F, cb);
  void *before = buf;
  ASSERT_EQ(QLIBCBdbGet(s.get(), "k", 1, &buf, &cb), 0);
  // Three bytes fit into 64, so the block is kept and its address doesn't change.
  EXPECT_EQ(buf, before);
  EXPECT_EQ(cb, 3u);
  // Comparing as a C string works because the byte after the value was zeroed; the stored value
  // has no terminator.
  EXPECT_STREQ(static_cast<char *>(buf), "abc");
  for (size_t i = 3; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char *>(buf)[i], 0) << i;
  // The recorded size is now 3: a longer value grows the block.
  ASSERT_EQ(QLIBCBdbGet(s.get(), "long", 4, &buf, &cb), 0);
  EXPECT_EQ(cb, 100u);
  EXPECT_EQ(std::string(static_cast<char *>(buf), cb), std::string(100, 'L'));
  QLIBCBdbFree(buf);
  QLIBCBdbFree(nullptr);
}

TEST(StoreRecords, ReplaceDeleteAndMissingKeys) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_TRUE(put(s.get(), "k", "one"));
  ASSERT_TRUE(put(s.get(), "k", "two"));
  EXPECT_EQ(walk(s.get(), 0), (Records{{"k", "two"}}));

  EXPECT_EQ(QLIBCBdbDelete(s.get(), "k", 1), 0);
  clear_err();
  EXPECT_EQ(get(s.get(), "k"), "<missing>");
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_get");
  clear_err();
  // Deleting a key that is not there is reported as an error, not passed over as already done.
  EXPECT_EQ(QLIBCBdbDelete(s.get(), "k", 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_delete");
}

TEST(StoreRecords, DuplicatesExceptUnderHiddenKeys) {
  TempDir dir;
  // With 1 as the third argument a second put under the same key adds a record, while a key
  // beginning with '#' still has its value replaced. The four puts therefore leave three records.
  Store s = open_store(dir.file("dup.db"), O_RDWR | O_CREAT, 1);
  ASSERT_TRUE(s);
  ASSERT_TRUE(put(s.get(), "#h", "first"));
  ASSERT_TRUE(put(s.get(), "#h", "second"));
  ASSERT_TRUE(put(s.get(), "k", "one"));
  ASSERT_TRUE(put(s.get(), "k", "two"));
  Records all = walk(s.get(), 0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{"#h", "second"}));
  EXPECT_EQ(all[1].first, "k");
  EXPECT_EQ(all[2].first, "k");
  // The order of records under one key is left open; the check asks only that both values are
  // there.
  EXPECT_NE(all[1].second, all[2].second);
  // Delete takes every record under the key.
  EXPECT_EQ(QLIBCBdbDelete(s.get(), "k", 1), 0);
  EXPECT_EQ(walk(s.get(), 0).size(), 1u);

  // Without duplicates there is never more than one.
  Store u = open_store(dir.file("unique.db"), O_RDWR | O_CREAT, 2);
  ASSERT_TRUE(put(u.get(), "k", "one"));
  ASSERT_TRUE(put(u.get(), "k", "two"));
  EXPECT_EQ(walk(u.get(), 0), (Records{{"k", "two"}}));
}

TEST(StoreRecords, ReadOnlyStoreRefusesWrites) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  { Store s = open_store(path); put(s.get(), "k", "v"); }
  // The open succeeds and the refusal comes at the first write, reported as a failed put or delete
  // and not as a bad parameter.
  Store s = open_store(path, O_RDONLY);
  quon_test::clear_log();
  clear_err();
  EXPECT_FALSE(put(s.get(), "k", "w"));
  EXPECT_EQ(QLIBCErrGet(), ERR_DB_PUT_FAILED);
  EXPECT_TRUE(quon_test::log_contains("db->put failed."));
  clear_err();
  EXPECT_EQ(QLIBCBdbDelete(s.get(), "k", 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_DB_DELETE_FAILED);
  // After both refusals the handle still reads, and the old value is unchanged.
  EXPECT_EQ(get(s.get(), "k"), "v");
}

TEST(StoreRecords, BadArgumentsAreRefused) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  // A borrowed pointer: s keeps ownership and closes the store at the end of the test.
  BdbHandle *h = s.get();
  void *buf = nullptr;
  size_t cb = 0;
  struct {
    const char *what;
    int rc;
  } cases[] = {
      {"set value size 0", QLIBCBdbSet(h, "k", 1, "v", 0)},
      {"set NULL value", QLIBCBdbSet(h, "k", 1, nullptr, 1)},
      {"set NULL key", QLIBCBdbSet(h, nullptr, 1, "v", 1)},
      {"set key size 0", QLIBCBdbSet(h, "k", 0, "v", 1)},
      {"set NULL handle", QLIBCBdbSet(nullptr, "k", 1, "v", 1)},
      {"get NULL handle", QLIBCBdbGet(nullptr, "k", 1, &buf, &cb)},
      {"get key size 0", QLIBCBdbGet(h, "k", 0, &buf, &cb)},
      {"get NULL pointer address", QLIBCBdbGet(h, "k", 1, nullptr, &cb)},
      {"get NULL size address", QLIBCBdbGet(h, "k", 1, &buf, nullptr)},
      {"delete NULL key", QLIBCBdbDelete(h, nullptr, 1)},
      {"delete key size 0", QLIBCBdbDelete(h, "k", 0)},
      {"delete NULL handle", QLIBCBdbDelete(nullptr, "k", 1)},
      {"cursor NULL handle", QLIBCBdbCursorGet(nullptr, 0, &buf, &cb, &buf, &cb)},
      {"cursor NULL key address", QLIBCBdbCursorGet(h, 0, nullptr, &cb, &buf, &cb)},
      {"cursor type 0", QLIBCBdbCursorSetType(h, 0)},
      {"cursor type 6", QLIBCBdbCursorSetType(h, 6)},
      {"cursor type NULL handle", QLIBCBdbCursorSetType(nullptr, 2)},
      {"close NULL", QLIBCBdbClose(nullptr)},
  };
  // All the calls have already run while the table was being filled; the loop only compares the
  // results, so one wrong result doesn't hide the others.
  for (const auto &c : cases) EXPECT_EQ(c.rc, -1) << c.what;
  clear_err();
  EXPECT_EQ(QLIBCBdbSet(h, "k", 1, "v", 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_set");
  // The refused types 0 and 6 must leave the cursor as a new handle has it.
  EXPECT_EQ(h->nCursorType, BDB_CURSOR_NEXT);
  EXPECT_TRUE(walk(h, 0).empty());  // nothing was written
  EXPECT_EQ(buf, nullptr);
}

TEST(StoreCursor, HiddenRecordsArePassedOverWhenAsked) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_TRUE(put(s.get(), "b", "2"));
  ASSERT_TRUE(put(s.get(), "#QUON@SYNC@TIME", "12345678"));
  ASSERT_TRUE(put(s.get(), "a", "1"));
  ASSERT_TRUE(put(s.get(), "#z", "hidden too"));

  // Keys sort by byte: '#' is 0x23 and 'a' is 0x61, so the hidden records lie before the visible
  // ones, and a forward walk has to pass them before its first result.
  EXPECT_EQ(walk(s.get(), 1), (Records{{"a", "1"}, {"b", "2"}}));
  // The third argument walks backwards, so here the hidden records come after the last visible one
  // and must end the walk without being returned.
  EXPECT_EQ(walk(s.get(), 1, true), (Records{{"b", "2"}, {"a", "1"}}));
  EXPECT_EQ(walk(s.get(), 0),
            (Records{{"#QUON@SYNC@TIME", "12345678"}, {"#z", "hidden too"}, {"a", "1"}, {"b", "2"}}));

  // A fresh handle walks with NEXT from the start.
  s.reset();
  Store fresh = open_store(dir.file("s.db"));
  // Null pointers with size 0 make the first call allocate; later calls reuse or enlarge the same
  // two blocks, which are freed once at the end.
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  // One call passes both hidden records and returns the first visible one, with no failure in
  // between for the caller to handle.
  ASSERT_EQ(QLIBCBdbCursorGet(fresh.get(), 1, &k, &ck, &v, &cv), 0);
  EXPECT_EQ(std::string(static_cast<char *>(k), ck), "a");

  // FIRST landing on a hidden record has become NEXT when the call returns.
  QLIBCBdbCursorSetType(fresh.get(), BDB_CURSOR_FIRST);
  ASSERT_EQ(QLIBCBdbCursorGet(fresh.get(), 1, &k, &ck, &v, &cv), 0);
  EXPECT_EQ(std::string(static_cast<char *>(k), ck), "a");
  EXPECT_EQ(fresh->nCursorType, BDB_CURSOR_NEXT);
  // ...but LAST on a visible record stays LAST.
  QLIBCBdbCursorSetType(fresh.get(), BDB_CURSOR_LAST);
  ASSERT_EQ(QLIBCBdbCursorGet(fresh.get(), 1, &k, &ck, &v, &cv), 0);
  // The type is unchanged, so a caller walking backwards must set the next type itself or it would
  // get the last record again.
  EXPECT_EQ(fresh->nCursorType, BDB_CURSOR_LAST);
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
}

TEST(StoreCursor, SetPlacesAtTheKeyOrTheNextVisibleOne) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  // Each value is made from its key, so a result that pairs one record's key with another's value
  // is noticed.
  for (auto key : {"!", "#hidden", "apple", "cherry"}) ASSERT_TRUE(put(s.get(), key, std::string("v-") + key));
  struct {
    const char *search;
    int skip;
    const char *want;  // nullptr: none
  } cases[] = {
      {"\"", 1, "apple"},  // 0x22 sorts just before '#'
      {"\"", 0, "#hidden"},
      {"apple", 1, "apple"},
      {"b", 1, "cherry"},
      {"cherry", 0, "cherry"},
      {"d", 1, nullptr},
  };
  for (const auto &c : cases) {
    // The type is set anew in each round, because an earlier call may have left the cursor on
    // another one.
    QLIBCBdbCursorSetType(s.get(), BDB_CURSOR_SET);
    size_t ck = std::strlen(c.search);
    // The key buffer works both ways: it brings in the search key and takes the key that was
    // found. It must be a malloc block, since the answer can be longer, as when "b" with 1 byte
    // finds "cherry" with 6. No terminator is copied; ck alone gives the length.
    void *k = std::malloc(ck);
    std::memcpy(k, c.search, ck);
    void *v = nullptr;
    size_t cv = 0;
    clear_err();
    const int rc = QLIBCBdbCursorGet(s.get(), c.skip, &k, &ck, &v, &cv);
    if (c.want == nullptr) {
      EXPECT_EQ(rc, -1) << c.search;
      // "d" sorts after "cherry", the last key, so there is nothing to land on, and the failure is
      // the same one that ends a walk.
      EXPECT_EQ(QLIBCErrGet(), ERR_DB_SEQ_FAILED) << c.search;
    } else {
      ASSERT_EQ(rc, 0) << c.search;
      EXPECT_EQ(std::string(static_cast<char *>(k), ck), c.want) << c.search;
      EXPECT_EQ(std::string(static_cast<char *>(v), cv), std::string("v-") + c.want) << c.search;
    }
    // k is freed after success and failure alike: it holds either the block allocated above or the
    // one the library put in its place.
    QLIBCBdbFree(k);
    QLIBCBdbFree(v);
  }
}
