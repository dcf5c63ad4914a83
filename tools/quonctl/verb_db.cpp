#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "db", "read and change records of a key-value store file",
    "usage: quonctl db get [--json] STORE KEY\n"
    "       quonctl db set STORE KEY VALUE\n"
    "       quonctl db remove STORE KEY\n"
    "       quonctl db dump [--json] [--all] STORE\n"
    "  get prints the value under KEY; set writes VALUE under KEY, creating the\n"
    "  store if needed; remove deletes every record under KEY (put and del are\n"
    "  accepted for set and remove); dump lists the\n"
    "  records as KEY<TAB>VALUE lines in key order, bytes outside printable\n"
    "  ASCII (and backslash) written as \\xHH. Keys beginning with '#' are the\n"
    "  store's bookkeeping: dump shows them only with --all. Keys and values\n"
    "  are the argument bytes, without a terminating NUL. A file that is not a\n"
    "  store (its first page lacks the store's magic number and version) or a\n"
    "  damaged one (its pages do not read as a store) is refused with \"not a\n"
    "  store file\" and left as it is; only set creates a missing store.\n"
    "  Writers of one store take turns (waiting at most 10 seconds for\n"
    "  another writer, then failing with the store unchanged); readers never\n"
    "  wait. A remove of a missing key leaves the file as it was.\n"
    "  JSON: get {\"store\":STORE,\"key\":KEY,\"value\":VALUE};\n"
    "  dump [{\"key\":KEY,\"value\":VALUE},...]\n",
    run};
const quonctl::Registrar kReg(kVerb);

// The store is open only for the one operation.
struct Store {
  BdbHandle *h = nullptr;
  Store() = default;
  Store(const std::string &path, int flags) : h(QLIBCBdbOpen(path.c_str(), flags, 0)) {}
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
  ~Store() {
    if (h != nullptr) QLIBCBdbClose(h);
  }
  // Closing writes the changes; report a failed write-back.
  bool close_checked() {
    QLIBCErrSetEx(0, nullptr, 0);
    QLIBCBdbClose(h);
    h = nullptr;
    return QLIBCErrGet() == 0;
  }
};

std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The engine's btree files begin with a meta page: magic number, then
// version, in the byte order the file was written in.
constexpr uint32_t kMagic = 0x053162, kVersion = 3;

uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }

// Checks that an existing path is a store before the library opens it to
// change it (the library sets aside a file it cannot open as a store).
// *missing tells a missing path apart; false after printing why.
bool is_store(const std::string &what, const std::string &path, bool *missing) {
  *missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
  if (fd < 0) {
    *missing = errno == ENOENT;
    if (!*missing) quonctl::fail_because(what, std::strerror(errno));
    return false;
  }
  struct stat st;
  uint32_t head[2] = {0, 0};
  const bool statted = ::fstat(fd, &st) == 0;
  const int statErr = errno;
  const bool dir = statted && S_ISDIR(st.st_mode);
  const bool regular = statted && S_ISREG(st.st_mode);
  const bool read = regular && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  const int readErr = errno;
  ::close(fd);
  if (!statted) return quonctl::fail_because(what, std::strerror(statErr)), false;
  if (dir) return quonctl::fail_because(what, std::strerror(EISDIR)), false;
  if (!regular) return quonctl::fail_because(what, quonctl::kNotRegular), false;
  if (!read && readErr != 0 && st.st_size >= 8) return quonctl::fail_because(what, std::strerror(readErr)), false;
  // An empty file is an empty store (a creating open makes one first).
  const bool ok = (regular && st.st_size == 0) ||
                  (read && ((head[0] == kMagic && head[1] == kVersion) ||
                            (head[0] == swapped(kMagic) && head[1] == swapped(kVersion))));
  if (!ok) quonctl::fail_because(what, "not a store file");
  return ok;
}

// An existing store, or a failure already reported.
bool existing_store(const std::string &what, const std::string &path) {
  bool missing = false;
  if (is_store(what, path, &missing)) return true;
  if (missing) quonctl::fail_because(what, std::strerror(ENOENT));
  return false;
}

// Opens the existing store at path read-only into s (which changes nothing
// on disk); false after printing why (a store the engine cannot read is
// "damaged").
bool open_reading(const std::string &what, const std::string &path, Store &s) {
  quonctl::before_call();
  s.h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
  if (s.h != nullptr) return true;
  if (QLIBCErrGet() == ERR_DB_OPEN_FAILED) quonctl::fail(what, "not a store file: damaged, its pages do not read as a store");
  else quonctl::fail(what);
  return false;
}

// Whether the existing store at path opens for reading; false after
// printing why. Taken before the library opens the file to change it, so
// that a damaged file is reported and left where it is.
bool sound_store(const std::string &what, const std::string &path) {
  Store probe;
  return open_reading(what, path, probe);
}

int get(const std::vector<std::string> &a, bool json) {
  if (a.size() != 2) return quonctl::usage_error(kVerb, "get expects STORE and KEY");
  const std::string what = "db get " + a[0];
  if (!existing_store(what, a[0])) return quonctl::kFailed;
  Store s;
  if (!open_reading(what, a[0], s)) return quonctl::kFailed;
  void *buf = nullptr;
  size_t cb = 0;
  quonctl::before_call();
  if (QLIBCBdbGet(s.h, a[1].data(), a[1].size(), &buf, &cb) != 0) return quonctl::fail(what + " " + a[1]);
  const std::string value(static_cast<char *>(buf), cb);
  QLIBCBdbFree(buf);
  if (json)
    std::printf("{\"store\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(a[0]).c_str(),
                quonctl::json_string(a[1]).c_str(), quonctl::json_string(value).c_str());
  else
    std::printf("%s\n", escaped(value).c_str());
  return quonctl::kOk;
}

int put(const std::vector<std::string> &a) {
  if (a.size() != 3) return quonctl::usage_error(kVerb, "set expects STORE, KEY and VALUE");
  const std::string what = "db set " + a[0];
  bool missing = false;
  if (!is_store(what, a[0], &missing) && !missing) return quonctl::kFailed;
  if (!missing && !sound_store(what, a[0])) return quonctl::kFailed;
  quonctl::before_call();
  Store s(a[0], O_RDWR | O_CREAT);
  if (s.h == nullptr) return quonctl::fail(what);
  quonctl::before_call();
  if (QLIBCBdbSet(s.h, a[1].data(), a[1].size(), a[2].data(), a[2].size()) != 0)
    return quonctl::fail(what + " " + a[1]);
  if (!s.close_checked()) return quonctl::fail(what);
  return quonctl::kOk;
}

int del(const std::vector<std::string> &a) {
  if (a.size() != 2) return quonctl::usage_error(kVerb, "remove expects STORE and KEY");
  const std::string what = "db remove " + a[0];
  if (!existing_store(what, a[0]) || !sound_store(what, a[0])) return quonctl::kFailed;
  quonctl::before_call();
  Store s(a[0], O_RDWR);
  if (s.h == nullptr) return quonctl::fail(what);
  quonctl::before_call();
  if (QLIBCBdbDelete(s.h, a[1].data(), a[1].size()) != 0) return quonctl::fail(what + " " + a[1]);
  if (!s.close_checked()) return quonctl::fail(what);
  return quonctl::kOk;
}

int dump(const std::vector<std::string> &a, bool json, bool all) {
  if (a.size() != 1) return quonctl::usage_error(kVerb, "dump expects STORE");
  const std::string what = "db dump " + a[0];
  if (!existing_store(what, a[0])) return quonctl::kFailed;
  Store s;
  if (!open_reading(what, a[0], s)) return quonctl::kFailed;
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  QLIBCBdbCursorSetType(s.h, BDB_CURSOR_FIRST);
  bool first = true;
  int rc = quonctl::kOk;
  if (json) std::printf("[");
  for (;;) {
    quonctl::before_call();
    if (QLIBCBdbCursorGet(s.h, all ? 0 : 1, &k, &ck, &v, &cv) != 0) {
      if (QLIBCErrGet() != ERR_DB_SEQ_FAILED) rc = quonctl::fail(what);
      break;
    }
    QLIBCBdbCursorSetType(s.h, BDB_CURSOR_NEXT);
    const std::string_view key(static_cast<char *>(k), ck), value(static_cast<char *>(v), cv);
    if (json)
      std::printf("%s{\"key\":%s,\"value\":%s}", first ? "" : ",", quonctl::json_string(key).c_str(),
                  quonctl::json_string(value).c_str());
    else
      std::printf("%s\t%s\n", escaped(key).c_str(), escaped(value).c_str());
    first = false;
  }
  if (json) std::printf("]\n");
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
  return rc;
}

int run(const std::vector<std::string> &args) {
  bool json = false, all = false;
  quonctl::Options top(kVerb, args);
  top.json(&json);
  if (int st = top.parse(); st != quonctl::kContinue) return st;
  if (top.operands.empty()) return quonctl::usage_error(kVerb, "expected get, set, remove or dump");
  const std::string op = top.operands[0];
  quonctl::Options o(kVerb, top.operands, 1);
  if (op == "get" || op == "dump") o.json(&json);
  if (op == "dump") o.flag("--all", &all);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (op == "get") return get(o.operands, json);
  if (op == "dump") return dump(o.operands, json, all);
  if (int st = quonctl::no_json(kVerb, json); st != quonctl::kContinue) return st;
  // The same words as the other verbs; the engine's own names work too.
  if (op == "set" || op == "put") return put(o.operands);
  if (op == "remove" || op == "del") return del(o.operands);
  return quonctl::usage_error(kVerb, "unknown db operation " + op);
}

}  // namespace
