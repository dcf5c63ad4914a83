#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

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
    "  are the argument bytes, without a terminating NUL.\n",
    run};
const quonctl::Registrar kReg(kVerb);

// The store is open only for the one operation.
struct Store {
  BdbHandle *h;
  Store(const std::string &path, int flags) : h(QLIBCBdbOpen(path.c_str(), flags, 0)) {}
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

int get(const std::vector<std::string> &a, bool json) {
  if (a.size() != 2) return quonctl::usage_error(kVerb, "get expects STORE and KEY");
  Store s(a[0], O_RDONLY);
  if (s.h == nullptr) return quonctl::fail("db get " + a[0]);
  void *buf = nullptr;
  size_t cb = 0;
  if (QLIBCBdbGet(s.h, a[1].data(), a[1].size(), &buf, &cb) != 0) return quonctl::fail("db get " + a[1]);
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
  Store s(a[0], O_RDWR | O_CREAT);
  if (s.h == nullptr) return quonctl::fail("db put " + a[0]);
  if (QLIBCBdbSet(s.h, a[1].data(), a[1].size(), a[2].data(), a[2].size()) != 0)
    return quonctl::fail("db put " + a[1]);
  if (!s.close_checked()) return quonctl::fail("db put " + a[0]);
  return quonctl::kOk;
}

int del(const std::vector<std::string> &a) {
  if (a.size() != 2) return quonctl::usage_error(kVerb, "remove expects STORE and KEY");
  Store s(a[0], O_RDWR);
  if (s.h == nullptr) return quonctl::fail("db del " + a[0]);
  if (QLIBCBdbDelete(s.h, a[1].data(), a[1].size()) != 0) return quonctl::fail("db del " + a[1]);
  if (!s.close_checked()) return quonctl::fail("db del " + a[0]);
  return quonctl::kOk;
}

int dump(const std::vector<std::string> &in, bool json) {
  bool all = false;
  std::vector<std::string> a;
  for (const auto &x : in) {
    if (x == "--all") all = true;
    else a.push_back(x);
  }
  if (a.size() != 1) return quonctl::usage_error(kVerb, "dump expects STORE");
  Store s(a[0], O_RDONLY);
  if (s.h == nullptr) return quonctl::fail("db dump " + a[0]);
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  QLIBCBdbCursorSetType(s.h, BDB_CURSOR_FIRST);
  bool first = true;
  int rc = quonctl::kOk;
  if (json) std::printf("[");
  for (;;) {
    if (QLIBCBdbCursorGet(s.h, all ? 0 : 1, &k, &ck, &v, &cv) != 0) {
      if (QLIBCErrGet() != ERR_DB_SEQ_FAILED) rc = quonctl::fail("db dump " + a[0]);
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

int run(const std::vector<std::string> &args, bool json) {
  if (args.empty()) return quonctl::usage_error(kVerb, "expected get, set, remove or dump");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "get") return get(rest, json);
  // The same words as the other verbs; the engine's own names work too.
  if (args[0] == "set" || args[0] == "put") return put(rest);
  if (args[0] == "remove" || args[0] == "del") return del(rest);
  if (args[0] == "dump") return dump(rest, json);
  return quonctl::usage_error(kVerb, "unknown db operation " + args[0]);
}

}  // namespace
