#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "lines", "read or edit a text file line by line",
    "usage: quonctl lines [--json] FILE                 print every line\n"
    "       quonctl lines get [MATCH] FILE PATTERN      print the first matching line\n"
    "       quonctl lines add [MATCH] [--after] FILE PATTERN TEXT\n"
    "       quonctl lines append FILE TEXT              add TEXT as the last line\n"
    "       quonctl lines set [MATCH] FILE PATTERN TEXT\n"
    "       quonctl lines delete [MATCH] FILE PATTERN\n"
    "       quonctl lines remove FILE TEXT              drop every line equal to TEXT\n"
    "       quonctl lines comment|uncomment FILE TEXT\n"
    "       quonctl lines replace FILE OLD NEW          replace every occurrence\n"
    "  MATCH: --last (the last matching line), --prefix, --suffix, --caseless.\n"
    "  Comment lines never match a PATTERN. Edits replace the file whole.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int print_all(const std::string &path, bool json) {
  SzList *l = QLIBCSzListAlloc(512);
  if (l == nullptr || QLIBCFileReadLines(path.c_str(), &l) != 0) {
    QLIBCSzListFree(l);
    return quonctl::fail("lines " + path);
  }
  if (json) std::printf("[");
  for (int i = 0; i < l->nItem; ++i) {
    std::string line = l->pszItem[i];
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (json) std::printf("%s%s", i ? "," : "", quonctl::json_string(line).c_str());
    else std::printf("%s\n", line.c_str());
  }
  if (json) std::printf("]\n");
  QLIBCSzListFree(l);
  return quonctl::kOk;
}

int get(const std::vector<std::string> &a, int flags, bool json) {
  // Grow the buffer until the line fits.
  std::string buf(4096, '\0');
  int got;
  while ((got = QLIBCFileGetLine(a[1].c_str(), a[2].c_str(), buf.data(), static_cast<int>(buf.size()),
                                 flags)) < 0 &&
         QLIBCErrGet() == ERR_BUFFER_TOO_SMALL && buf.size() < (1u << 28))
    buf.resize(buf.size() * 4);
  if (got <= 0) return quonctl::fail("lines get " + a[2]);
  buf.resize(static_cast<size_t>(got - 1));
  if (json) std::printf("%s\n", quonctl::json_string(buf).c_str());
  else std::printf("%s\n", buf.c_str());
  return quonctl::kOk;
}

int run(const std::vector<std::string> &argsIn, bool json) {
  int flags = 0;
  std::vector<std::string> a;
  for (const auto &s : argsIn) {
    if (s == "--last") flags |= LINE_MATCH_ALL;
    else if (s == "--prefix") flags |= LINE_MATCH_PREFIX;
    else if (s == "--suffix") flags |= LINE_MATCH_SUFFIX;
    else if (s == "--caseless") flags |= LINE_MATCH_CASELESS;
    else if (s == "--after") flags |= LINE_ADD_AFTER;
    else a.push_back(s);
  }
  if (a.size() == 1) return print_all(a[0], json);
  if (a.empty()) return quonctl::usage_error(kVerb, "expected FILE or an operation");
  const std::string &op = a[0];
  int rc = -2;
  if (op == "get" && a.size() == 3) return get(a, flags, json);
  if (op == "add" && a.size() == 4) rc = QLIBCFileAddLine(a[1].c_str(), a[2].c_str(), a[3].c_str(), flags);
  if (op == "append" && a.size() == 3) rc = QLIBCFileAddLine(a[1].c_str(), nullptr, a[2].c_str(), LINE_ADD_AFTER);
  if (op == "set" && a.size() == 4) rc = QLIBCFileSetLine(a[1].c_str(), a[2].c_str(), a[3].c_str(), flags);
  if (op == "delete" && a.size() == 3) rc = QLIBCFileSetLine(a[1].c_str(), a[2].c_str(), nullptr, flags);
  if (op == "remove" && a.size() == 3) rc = QLIBCFileRemoveLine(a[1].c_str(), a[2].c_str());
  if ((op == "comment" || op == "uncomment") && a.size() == 3)
    rc = QLIBCFileLineComment(a[1].c_str(), a[2].c_str(), op == "uncomment");
  if (op == "replace" && a.size() == 4) rc = QLIBCFileReplaceSubStr(a[1].c_str(), a[2].c_str(), a[3].c_str());
  if (rc == -2) return quonctl::usage_error(kVerb, "unknown operation or wrong number of arguments");
  if (rc <= 0) return quonctl::fail("lines " + op);
  if (json) std::printf("{\"changed\":%d}\n", rc);
  return quonctl::kOk;
}

}  // namespace
