#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "convert", "convert standard input between code pages",
    "usage: quonctl convert --from ID --to ID\n"
    "  Reads standard input as text in code page ID and writes it to standard\n"
    "  output in the other. IDs: 0 UTF-8, 1 UTF-16 (input begins with a\n"
    "  byte-order mark), 2-21 Windows code pages, 22-41 their Macintosh\n"
    "  counterparts. The input ends at its first NUL (UTF-16: zero unit).\n",
    run};
const quonctl::Registrar kReg(kVerb);

bool parse_id(const std::string &s, unsigned *id) {
  if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *id = static_cast<unsigned>(std::stoul(s));
  return *id < QUON_CODEPAGE_COUNT;
}

std::string read_all(std::FILE *in) {
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
  return data;
}

// Measure, then fetch: the copy-if-fits functions never truncate.
template <class F>
bool fetch(F &&call, std::string *out) {
  int need = call(nullptr, 0);
  if (need < 0) return false;
  out->assign(static_cast<size_t>(need) + 1, '\0');
  if (call(out->data(), need + 1) != need) return false;
  out->resize(static_cast<size_t>(need));
  return true;
}

int run(const std::vector<std::string> &args, bool json) {
  (void)json;
  unsigned from = 0, to = 0;
  bool haveFrom = false, haveTo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--from" || args[i] == "--to") && i + 1 < args.size()) {
      bool isFrom = args[i] == "--from";
      if (!parse_id(args[i + 1], isFrom ? &from : &to))
        return quonctl::usage_error(kVerb, "code-page ID must be 0 to 41: " + args[i + 1]);
      (isFrom ? haveFrom : haveTo) = true;
      ++i;
    } else {
      return quonctl::usage_error(kVerb, "unexpected argument: " + args[i]);
    }
  }
  if (!haveFrom || !haveTo) return quonctl::usage_error(kVerb, "expected --from ID and --to ID");

  std::string input = read_all(stdin);
  std::string utf8;
  bool ok;
  if (from == 1) {
    if (input.size() < 2 || !((input[0] == '\xFF' && input[1] == '\xFE') || (input[0] == '\xFE' && input[1] == '\xFF'))) {
      std::fprintf(stderr, "quonctl convert: UTF-16 input must begin with a byte-order mark\n");
      return quonctl::kFailed;
    }
    if (input.size() % 2 != 0) input.pop_back();
    input.append(2, '\0');  // the zero unit that ends the text
    ok = fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF16ToUTF8(input.data(), o, cb); }, &utf8);
  } else {
    ok = fetch([&](char *o, int cb) { return QLIBCUnicodeStrCPToUTF8(from, input.c_str(), o, cb); }, &utf8);
  }
  if (!ok) return quonctl::fail("convert from code page " + std::to_string(from));

  std::string output;
  if (!fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF8ToCP(to, utf8.c_str(), o, cb); }, &output))
    return quonctl::fail("convert to code page " + std::to_string(to));
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0) {
    std::perror("quonctl convert: standard output");
    return quonctl::kFailed;
  }
  return quonctl::kOk;
}

}  // namespace
