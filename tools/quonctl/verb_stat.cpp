#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "stat", "print the extended status of a file",
    "usage: quonctl stat [--json] [--caseless] [--no-follow] PATH\n"
    "  Prints the standard status, the creation time and the attribute word of\n"
    "  PATH. --caseless: look PATH up ignoring letter case; --no-follow: do not\n"
    "  follow a final symbolic link.\n"
    "  JSON: {\"path\":PATH,\"inode\":TEXT,\"mode\":TEXT,\"links\":TEXT,\"uid\":TEXT,\n"
    "  \"gid\":TEXT,\"size\":TEXT,\"access\":TEXT,\"modify\":TEXT,\"change\":TEXT,\n"
    "  \"create\":TEXT,\"attributes\":TEXT} (every value a string, as printed)\n",
    run};
const quonctl::Registrar kReg(kVerb);

std::string time_text(const struct timespec &t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
  return buf;
}

int run(const std::vector<std::string> &argsIn) {
  bool caseless = false, noFollow = false, json = false;
  quonctl::Options o(kVerb, argsIn);
  o.flag("--caseless", &caseless).flag("--no-follow", &noFollow).json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const std::vector<std::string> &args = o.operands;
  if (args.empty()) return quonctl::missing(kVerb, "PATH");
  if (args.size() != 1) return quonctl::usage_error(kVerb, "expected PATH");
  const char *path = args[0].c_str();
  const unsigned req = QUONST_STAT | QUONST_ATTR | QUONST_CRTIME;
  QuonExtStat st{};
  int rc;
  quonctl::before_call();
  if (noFollow)
    rc = caseless ? QLIBCFileCaselessLStat(path, req, &st) : QLIBCFileLStat(path, req, &st);
  else
    rc = caseless ? QLIBCFileCaselessStat(path, req, &st) : QLIBCFileStat(path, req, &st);
  if (rc != 0) return quonctl::fail("stat " + args[0]);

  const struct stat &s = st.stStat;
  const struct {
    const char *name;
    std::string value;
  } fields[] = {
      {"inode", std::to_string(s.st_ino)},
      {"mode", [&] {
         char b[16];
         std::snprintf(b, sizeof b, "0%o", static_cast<unsigned>(s.st_mode));
         return std::string(b);
       }()},
      {"links", std::to_string(s.st_nlink)},
      {"uid", std::to_string(s.st_uid)},
      {"gid", std::to_string(s.st_gid)},
      {"size", std::to_string(s.st_size)},
      {"access", time_text(s.st_atim)},
      {"modify", time_text(s.st_mtim)},
      {"change", time_text(s.st_ctim)},
      {"create", time_text(st.tsCrTime)},
      {"attributes", [&] {
         char b[16];
         std::snprintf(b, sizeof b, "0x%x", st.uAttr);
         return std::string(b);
       }()},
  };
  if (json) {
    std::printf("{\"path\":%s", quonctl::json_string(args[0]).c_str());
    for (const auto &f : fields) std::printf(",\"%s\":%s", f.name, quonctl::json_string(f.value).c_str());
    std::printf("}\n");
  } else {
    for (const auto &f : fields) std::printf("%-11s %s\n", f.name, f.value.c_str());
  }
  return quonctl::kOk;
}

}  // namespace
