#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "section", "list, read or change the sections of a sectioned file",
    "usage: quonctl section list [--json] FILE\n"
    "       quonctl section get [--json] FILE SECTION [KEY]\n"
    "       quonctl section set FILE SECTION KEY VALUE\n"
    "       quonctl section remove FILE SECTION\n"
    "  list prints one section name a line; get prints the section's pairs as\n"
    "  KEY=VALUE lines (nothing for a section without pairs) or KEY's value;\n"
    "  set changes a key of a section, or appends the section holding only that\n"
    "  pair when the file has no section of the name (creating a missing file);\n"
    "  remove drops a section.\n"
    "  Changes replace the file whole. set writes a value in double quotes\n"
    "  when get would not return it whole otherwise, and refuses (exit 2, file\n"
    "  untouched) a line break in SECTION, KEY or VALUE and a KEY that is\n"
    "  empty, holds '=', begins with '#', ';' or '[', or begins or ends with\n"
    "  white space.\n"
    "  JSON: list [NAME,...]; get {KEY:VALUE,...}, with KEY\n"
    "  {\"section\":SECTION,\"key\":KEY,\"value\":VALUE}\n",
    run};
const quonctl::Registrar kReg(kVerb);

struct Hash {
  SzHash *h = QLIBCSzHashAlloc(1024);
  ~Hash() { QLIBCSzHashFree(h); }
};

int list(const std::string &file, bool json) {
  quonctl::InputFile in;
  if (!in.open("section list", file)) return quonctl::kFailed;
  quonctl::before_call();
  SzList *l = QLIBCSzListAlloc(512);
  const int n = l == nullptr ? -1 : QLIBCFileEnumSection(in.path(), &l);
  if (n < 0) {
    const int st = quonctl::fail("section list " + file);
    QLIBCSzListFree(l);
    return st;
  }
  if (json) std::printf("[");
  for (int i = 0; i < l->nItem; ++i) {
    if (json) std::printf("%s%s", i ? "," : "", quonctl::json_string(l->pszItem[i]).c_str());
    else std::printf("%s\n", l->pszItem[i]);
  }
  if (json) std::printf("]\n");
  QLIBCSzListFree(l);
  return quonctl::kOk;
}

int get(const std::vector<std::string> &a, bool json) {
  const std::string &file = a[0], &section = a[1];
  quonctl::InputFile in;
  if (!in.open("section get", file)) return quonctl::kFailed;
  const std::string what = "section get " + file + " [" + section + "]";
  quonctl::before_call();
  Hash t;
  const int n = t.h == nullptr ? -1 : QLIBCFileGetSection(in.path(), section.c_str(), &t.h);
  // A section without pairs reads as 0 with ERR_NONE: it exists.
  if (n < 0 || (n == 0 && QLIBCErrGet() != ERR_NONE)) return quonctl::fail(what);
  if (a.size() == 3) {
    const char *v = QLIBCSzHashGetValue(t.h, a[2].c_str());
    if (v == nullptr) return quonctl::fail_because(what + " " + a[2], "key not found");
    if (json)
      std::printf("{\"section\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(section).c_str(),
                  quonctl::json_string(a[2]).c_str(), quonctl::json_string(v).c_str());
    else
      std::printf("%s\n", v);
    return quonctl::kOk;
  }
  if (json) std::printf("{");
  bool first = true;
  for (int i = 0; i < t.h->nSlot; ++i) {
    const SzHashPair &p = t.h->pair[i];
    if (p.pszKey == nullptr) continue;
    if (json)
      std::printf("%s%s:%s", first ? "" : ",", quonctl::json_string(p.pszKey).c_str(),
                  quonctl::json_string(p.pszValue).c_str());
    else
      std::printf("%s=%s\n", p.pszKey, p.pszValue);
    first = false;
  }
  if (json) std::printf("}\n");
  return quonctl::kOk;
}

int set(const std::vector<std::string> &a) {
  const std::string &file = a[0], &section = a[1], &key = a[2], &value = a[3];
  if (const char *p = quonctl::line_problem(section))
    return quonctl::usage_error(kVerb, "section name " + std::string(p));
  if (const char *p = quonctl::key_problem(key, true))
    return quonctl::usage_error(kVerb, "key '" + key + "' " + p + ": section get could not find it");
  if (const char *p = quonctl::value_problem(value))
    return quonctl::usage_error(kVerb, "value " + std::string(p) + ": no line can hold it");
  const bool quote = quonctl::needs_quotes(value);
  const std::string written = quote ? "\"" + value + "\"" : value;
  const std::string what = "section set " + file + " [" + section + "]";
  if (!quonctl::prepare_edit("section set", file)) return quonctl::kFailed;
  // A missing file is created holding the one section.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    quonctl::before_call();
    if (QLIBCFileSetSectionValue(file.c_str(), section.c_str(), key.c_str(), written.c_str()) == 0)
      return quonctl::kOk;
    if (QLIBCErrGet() != ERR_SECTION_NOT_FOUND) return quonctl::fail(what);
  }
  quonctl::before_call();
  Hash t;
  int rc = -1;
  if (t.h != nullptr && QLIBCSzHashSetValue(&t.h, key.c_str(), value.c_str()) >= 0)
    rc = QLIBCFileAddSectionAtomic(file.c_str(), section.c_str(), t.h, quote ? "%s=\"%s\"\n" : nullptr);
  return rc == 1 ? quonctl::kOk : quonctl::fail(what);
}

int remove(const std::vector<std::string> &a) {
  const std::string &file = a[0], &section = a[1];
  if (!quonctl::prepare_edit("section remove", file)) return quonctl::kFailed;
  quonctl::before_call();
  return QLIBCFileRemoveSection(file.c_str(), section.c_str()) == 1
             ? quonctl::kOk
             : quonctl::fail("section remove " + file + " [" + section + "]");
}

int run(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::Options top(kVerb, args);
  top.json(&json);
  if (int st = top.parse(); st != quonctl::kContinue) return st;
  if (top.operands.empty()) return quonctl::usage_error(kVerb, "expected list, get, set or remove");
  const std::string op = top.operands[0];
  quonctl::Options o(kVerb, top.operands, 1);
  if (op == "list" || op == "get") o.json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const auto &a = o.operands;
  if (op == "list" && a.size() == 1) return list(a[0], json);
  if (op == "get" && (a.size() == 2 || a.size() == 3)) return get(a, json);
  if (int st = quonctl::no_json(kVerb, json); st != quonctl::kContinue) return st;
  if (op == "set" && a.size() == 4) return set(a);
  if (op == "remove" && a.size() == 2) return remove(a);
  return quonctl::usage_error(kVerb, "unknown operation or wrong number of arguments");
}

}  // namespace
