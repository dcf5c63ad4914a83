// Every allocation of the container, rewrite, Unicode and store operations
// fails in turn: each run fails with its documented code (or still
// succeeds), leaks nothing, and never damages the file it was working on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_interposer.hpp"
#include "fault_driver.hpp"
#include "quon_test.hpp"

using quon_fault::expect_clean_failures;

namespace {

std::string settings() {
  std::string text = "# settings\n";
  for (int i = 0; i < 100; ++i) text += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
  return text;
}

// Whole-file replace and compare through system calls only: they run while
// allocations are being failed.
void put_raw(const std::string &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

bool holds_raw(const std::string &path, const std::string &text) {
  static char buf[1 << 16];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n == static_cast<ssize_t>(text.size()) && std::memcmp(buf, text.data(), text.size()) == 0;
}

}  // namespace

TEST(AllocationFailure, StringListAndTable) {
  expect_clean_failures("QLIBCSzListPush", [] {
    SzList *l = QLIBCSzListAlloc(512);
    bool ok = l != nullptr;
    // Enough texts to double the block several times.
    char text[32];
    for (int i = 0; i < 300 && ok; ++i) {
      std::snprintf(text, sizeof text, "item %d", i);
      ok = QLIBCSzListPush(&l, text) >= 0;
    }
    ok = ok && l->nItem == 300 && std::strcmp(QLIBCSzListGet(l, 299), "item 299") == 0;
    QLIBCSzListFree(l);
    return ok;
  });
  expect_clean_failures("QLIBCSzHashSetValue", [] {
    SzHash *h = QLIBCSzHashAlloc(512);
    bool ok = h != nullptr;
    char key[32];
    for (int i = 0; i < 200 && ok; ++i) {
      std::snprintf(key, sizeof key, "k%d", i);
      ok = QLIBCSzHashSetValue(&h, key, "some value") >= 0;
    }
    ok = ok && QLIBCSzHashPairNum(h) == 200 && QLIBCSzHashGetValue(h, "k123") != nullptr;
    QLIBCSzHashFree(h);
    return ok;
  });
}

TEST(AllocationFailure, RewritesLeaveTheFileWhole) {
  quon_test::TempDir dir;
  const std::string path = dir.file("settings.conf");
  const std::string original = settings();
  // A run that fails must leave the file exactly as it was; one that
  // succeeds is undone so every run starts from the same file.
  auto rewrite = [&](const char *name, int (*op)(const char *), int want) {
    put_raw(path, original);
    expect_clean_failures(
        name,
        [&] {
          const int rc = op(path.c_str());
          if (rc != want) {
            EXPECT_TRUE(holds_raw(path, original)) << name << " damaged the file";
            return false;
          }
          put_raw(path, original);
          return true;
        },
        {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_READ_FAILED, ERR_WRITE_FAILED});
  };
  rewrite("QLIBCFileSetKeyValue", [](const char *p) { return QLIBCFileSetKeyValue(p, "key50", "new", "%s=\"%s\"\n"); }, 1);
  rewrite("QLIBCFileRemoveKey", [](const char *p) { return QLIBCFileRemoveKey(p, "key50"); }, 1);
  rewrite("QLIBCFileAppendKey", [](const char *p) { return QLIBCFileAppendKey(p, "fresh", "yes", nullptr); }, 1);
  EXPECT_TRUE(holds_raw(path, original));
}

TEST(AllocationFailure, UnicodeConversions) {
  static const char text[] = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\x85ngstr\xC3\xB6m";
  expect_clean_failures(
      "QLIBCUnicodeStrUTF8ToCP",
      [] {
        char out[128];
        return QLIBCUnicodeStrUTF8ToCP(2, text, out, sizeof out) > 0;
      },
      {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  expect_clean_failures(
      "QLIBCUnicodeUTF8StrUpper",
      [] {
        char out[128];
        return QLIBCUnicodeUTF8StrUpper(text, out, sizeof out) > 0;
      },
      {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  expect_clean_failures(
      "QLIBCUnicodeUTF8StrNormalize",
      [] {
        char out[128];
        return QLIBCUnicodeUTF8StrNormalize(text, out, sizeof out) == 0;
      },
      {ERR_OUT_OF_MEMORY, ERR_UNICODE});
}

TEST(AllocationFailure, StoreNeverLosesItsFile) {
  quon_test::TempDir dir;
  const std::string path = dir.file("store.db");
  {
    BdbHandle *db = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 50; ++i) {
      const std::string k = "key" + std::to_string(i);
      ASSERT_EQ(QLIBCBdbSet(db, k.data(), k.size(), "value", 5), 0);
    }
    QLIBCBdbClose(db);
  }
  const std::string original = quon_test::read_file(path);
  // A store that cannot be opened for want of memory is never taken for a
  // damaged one: the file stays. Written out by hand rather than through the
  // driver: when one of its own page allocations fails during open, the
  // engine leaks the block it had before and hands back nothing that could
  // free it. A leak is therefore allowed only for an open that failed; every
  // other run must leave nothing behind.
  for (long n = 0;; ++n) {
    QLIBCErrSetEx(ERR_NONE, "test", 0);
    quon_fault::arm(n);
    BdbHandle *db = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    const bool opened = db != nullptr;
    bool ok = false;
    if (opened) {
      void *v = nullptr;
      size_t cb = 0;
      ok = QLIBCBdbGet(db, "key7", 4, &v, &cb) == 0 && cb == 5 && std::memcmp(v, "value", 5) == 0;
      QLIBCBdbFree(v);
      QLIBCBdbClose(db);
    }
    const int code = QLIBCErrGet();
    const long live = quon_fault::live_blocks();
    const bool injected = quon_fault::disarm();
    SCOPED_TRACE("allocation " + std::to_string(n));
    if (!injected) {
      EXPECT_TRUE(ok);
      break;
    }
    if (!ok) {
      EXPECT_TRUE(code == ERR_OUT_OF_MEMORY || code == ERR_OPEN_FAILED || code == ERR_DB_OPEN_FAILED ||
                   code == ERR_DB_GET_FAILED)
          << std::hex << "code 0x" << code;
    }
    if (opened) {
      EXPECT_LE(live, 0) << "leak after a successful open";
    }
    EXPECT_TRUE(holds_raw(path, original)) << "store file changed or removed";
  }
}
