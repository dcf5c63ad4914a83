#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "section", "list, read or change the sections of a sectioned file",
    "usage: quonctl section list [--json] FILE\n"
    "       quonctl section get [--json] FILE SECTION [KEY]\n"
    "       quonctl section set FILE SECTION KEY VALUE\n"
    "       quonctl section remove FILE SECTION\n"
    "  list prints one section name a line; get prints the section's pairs as\n"
    "  KEY=VALUE lines (or KEY's value); set changes a key of a section that\n"
    "  has pairs, or appends the section holding only that pair when the file\n"
    "  has no section of the name. Changes replace the file whole.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int list(const std::string &path, bool json) {
  SzList *l = QLIBCSzListAlloc(512);
  if (l == nullptr) return quonctl::fail("section list");
  const int n = QLIBCFileEnumSection(path.c_str(), &l);
  if (n < 0) {
    QLIBCSzListFree(l);
    return quonctl::fail("section list " + path);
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
  SzHash *h = QLIBCSzHashAlloc(1024);
  if (h == nullptr) return quonctl::fail("section get");
  const int n = QLIBCFileGetSection(a[1].c_str(), a[2].c_str(), &h);
  if (n < 0 || (n == 0 && QLIBCErrGet() == ERR_SECTION_NOT_FOUND)) {
    QLIBCSzHashFree(h);
    return quonctl::fail("section get " + a[2]);
  }
  int rc = quonctl::kOk;
  if (a.size() == 4) {
    const char *v = QLIBCSzHashGetValue(h, a[3].c_str());
    if (v == nullptr) {
      QLIBCErrSetEx(ERR_KEY_NOT_FOUND, "quonctl", __LINE__);
      rc = quonctl::fail("section get " + a[2] + " " + a[3]);
    } else if (json) {
      std::printf("{\"section\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(a[2]).c_str(),
                  quonctl::json_string(a[3]).c_str(), quonctl::json_string(v).c_str());
    } else {
      std::printf("%s\n", v);
    }
  } else {
    if (json) std::printf("{");
    bool first = true;
    for (int i = 0; i < h->nSlot; ++i) {
      const SzHashPair &p = h->pair[i];
      if (p.pszKey == nullptr) continue;
      if (json)
        std::printf("%s%s:%s", first ? "" : ",", quonctl::json_string(p.pszKey).c_str(),
                    quonctl::json_string(p.pszValue).c_str());
      else
        std::printf("%s=%s\n", p.pszKey, p.pszValue);
      first = false;
    }
    if (json) std::printf("}\n");
  }
  QLIBCSzHashFree(h);
  return rc;
}

int set(const std::vector<std::string> &a) {
  if (QLIBCFileSetSectionValue(a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str()) == 0)
    return quonctl::kOk;
  if (QLIBCErrGet() != ERR_SECTION_NOT_FOUND) return quonctl::fail("section set " + a[2]);
  SzHash *h = QLIBCSzHashAlloc(512);
  int rc = -1;
  if (h != nullptr && QLIBCSzHashSetValue(&h, a[3].c_str(), a[4].c_str()) >= 0)
    rc = QLIBCFileAddSectionAtomic(a[1].c_str(), a[2].c_str(), h, nullptr);
  QLIBCSzHashFree(h);
  return rc == 1 ? quonctl::kOk : quonctl::fail("section set " + a[2]);
}

int run(const std::vector<std::string> &a, bool json) {
  if (a.empty()) return quonctl::usage_error(kVerb, "expected list, get, set or remove");
  const std::string &op = a[0];
  if (op == "list" && a.size() == 2) return list(a[1], json);
  if (op == "get" && (a.size() == 3 || a.size() == 4)) return get(a, json);
  if (op == "set" && a.size() == 5) return set(a);
  if (op == "remove" && a.size() == 3)
    return QLIBCFileRemoveSection(a[1].c_str(), a[2].c_str()) == 1 ? quonctl::kOk
                                                                   : quonctl::fail("section remove " + a[2]);
  return quonctl::usage_error(kVerb, "unknown operation or wrong number of arguments");
}

}  // namespace
