#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "section", "list, read or change the sections of a sectioned file, keeping its layout",
    "usage: quonctl section list [--json] FILE\n"
    "       quonctl section get [--json] FILE SECTION [KEY]\n"
    "       quonctl section set FILE SECTION KEY VALUE\n"
    "       quonctl section remove FILE SECTION [KEY]\n"
    "  list prints one section name a line, in file order. get prints the\n"
    "  section's pairs as KEY=VALUE lines in file order (nothing for a section\n"
    "  without pairs), or KEY's value. set changes only KEY's line (keeping\n"
    "  its indentation, the spacing around '=', its quotes), adds a missing key\n"
    "  after the section's last pair and a missing section at the end of the\n"
    "  file (a missing file is created); every other byte stays. remove drops\n"
    "  the section, or with KEY only that key's lines. The SECTION \"\" names the\n"
    "  lines before the first section head. Changes replace the file whole.\n"
    "  set writes a value in double quotes when get would not return it whole\n"
    "  otherwise, and refuses (exit 2, file untouched) a line break in SECTION,\n"
    "  KEY or VALUE and a KEY that is empty, holds '=', begins with '#', ';' or\n"
    "  '[', or begins or ends with white space.\n"
    "  JSON: list [NAME,...]; get {KEY:VALUE,...} in file order, with KEY\n"
    "  {\"section\":SECTION,\"key\":KEY,\"value\":VALUE}\n",
    run};
const quonctl::Registrar kReg(kVerb);

struct List {
  SzList *l = QLIBCSzListAlloc(512);
  ~List() { QLIBCSzListFree(l); }
};

std::string where(const std::string &file, const std::string &section) { return file + " [" + section + "]"; }

int list(const std::string &file, bool json) {
  quonctl::InputFile in;
  if (!in.open("section list", file)) return quonctl::kFailed;
  quonctl::before_call();
  List names;
  if (names.l == nullptr || QLIBCFileEnumSection(in.path(), &names.l) < 0) return quonctl::fail("section list " + file);
  if (json) std::printf("[");
  for (int i = 0; i < names.l->nItem; ++i) {
    if (json) std::printf("%s%s", i ? "," : "", quonctl::json_string(names.l->pszItem[i]).c_str());
    else std::printf("%s\n", names.l->pszItem[i]);
  }
  if (json) std::printf("]\n");
  return quonctl::kOk;
}

int get_value(const char *path, const std::string &what, const std::string &section, const std::string &key,
              bool json) {
  // Ask for the length, then fetch; retry if the file grew in between.
  for (;;) {
    quonctl::before_call();
    const int need = QUONFileSectionGet(path, section.c_str(), key.c_str(), nullptr, 0);
    if (need <= 0) return quonctl::fail(what + " " + key);
    std::string value(static_cast<size_t>(need), '\0');
    quonctl::before_call();
    const int got = QUONFileSectionGet(path, section.c_str(), key.c_str(), value.data(), need);
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;
    if (got <= 0) return quonctl::fail(what + " " + key);
    value.resize(static_cast<size_t>(got - 1));
    if (json)
      std::printf("{\"section\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(section).c_str(),
                  quonctl::json_string(key).c_str(), quonctl::json_string(value).c_str());
    else
      std::printf("%s\n", value.c_str());
    return quonctl::kOk;
  }
}

int get(const std::vector<std::string> &a, bool json) {
  const std::string &file = a[0], &section = a[1];
  quonctl::InputFile in;
  if (!in.open("section get", file)) return quonctl::kFailed;
  const std::string what = "section get " + where(file, section);
  if (a.size() == 3) return get_value(in.path(), what, section, a[2], json);
  quonctl::before_call();
  List keys, values;
  if (keys.l == nullptr || values.l == nullptr ||
      QUONFileSectionPairs(in.path(), section.c_str(), &keys.l, &values.l) < 0)
    return quonctl::fail(what);
  if (json) std::printf("{");
  for (int i = 0; i < keys.l->nItem; ++i) {
    const char *k = keys.l->pszItem[i], *v = values.l->pszItem[i];
    if (json)
      std::printf("%s%s:%s", i ? "," : "", quonctl::json_string(k).c_str(), quonctl::json_string(v).c_str());
    else
      std::printf("%s=%s\n", k, v);
  }
  if (json) std::printf("}\n");
  return quonctl::kOk;
}

int set(const std::vector<std::string> &a) {
  const std::string &file = a[0], &section = a[1], &key = a[2], &value = a[3];
  if (const char *p = QUONFilePairRefusal(section.c_str(), key.c_str(), value.c_str()))
    return quonctl::refuse(kVerb, "cannot write " + key + ": " + p);
  if (!quonctl::prepare_edit("section set", file)) return quonctl::kFailed;
  quonctl::before_call();
  return QUONFileSectionSet(file.c_str(), section.c_str(), key.c_str(), value.c_str()) > 0
             ? quonctl::kOk
             : quonctl::fail("section set " + where(file, section) + " " + key);
}

int remove(const std::vector<std::string> &a) {
  const std::string &file = a[0], &section = a[1];
  if (!quonctl::prepare_edit("section remove", file)) return quonctl::kFailed;
  const std::string what = "section remove " + where(file, section);
  quonctl::before_call();
  if (a.size() == 3)
    return QUONFileSectionRemoveKey(file.c_str(), section.c_str(), a[2].c_str()) > 0 ? quonctl::kOk
                                                                                    : quonctl::fail(what + " " + a[2]);
  return QLIBCFileRemoveSection(file.c_str(), section.c_str()) == 1 ? quonctl::kOk : quonctl::fail(what);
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
  if (op == "remove" && (a.size() == 2 || a.size() == 3)) return remove(a);
  return quonctl::usage_error(kVerb, "unknown operation or wrong number of arguments");
}

}  // namespace
