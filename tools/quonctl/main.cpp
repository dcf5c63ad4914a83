#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

namespace {
std::vector<const Verb *> &registry() {
  static std::vector<const Verb *> r;
  return r;
}

void print_overview(std::FILE *out) {
  std::fprintf(out,
               "usage: quonctl VERB [--json] [ARGS...]\n"
               "       quonctl VERB --help\n\n"
               "Exit status: 0 ok, 1 the operation failed, 2 usage error.\n\nVerbs:\n");
  std::vector<const Verb *> sorted = registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Verb *a, const Verb *b) { return std::strcmp(a->name, b->name) < 0; });
  for (const Verb *v : sorted) std::fprintf(out, "  %-12s %s\n", v->name, v->summary);
}
}  // namespace

Registrar::Registrar(const Verb &v) { registry().push_back(&v); }
const std::vector<const Verb *> &verbs() { return registry(); }

std::string err_name(int code) {
  static const struct {
    int code;
    const char *name;
  } names[] = {
      {ERR_NONE, "ERR_NONE"}, {ERR_BUFFER_TOO_SMALL, "ERR_BUFFER_TOO_SMALL"},
      {ERR_OUT_OF_MEMORY, "ERR_OUT_OF_MEMORY"}, {ERR_PERMISSION_DENIED, "ERR_PERMISSION_DENIED"},
      {ERR_LOCK_FAILED, "ERR_LOCK_FAILED"}, {ERR_UNLOCK_FAILED, "ERR_UNLOCK_FAILED"},
      {ERR_NO_SUCH_FILE, "ERR_NO_SUCH_FILE"}, {ERR_OPEN_FAILED, "ERR_OPEN_FAILED"},
      {ERR_READ_FAILED, "ERR_READ_FAILED"}, {ERR_WRITE_FAILED, "ERR_WRITE_FAILED"},
      {ERR_BAD_PARAMETER, "ERR_BAD_PARAMETER"}, {ERR_KEY_NOT_FOUND, "ERR_KEY_NOT_FOUND"},
      {ERR_KEY_EXISTS, "ERR_KEY_EXISTS"}, {ERR_SECTION_NOT_FOUND, "ERR_SECTION_NOT_FOUND"},
      {ERR_QUOTA_EXCEEDED, "ERR_QUOTA_EXCEEDED"}, {ERR_SEEK_FAILED, "ERR_SEEK_FAILED"},
      {ERR_STAT_FAILED, "ERR_STAT_FAILED"}, {ERR_RENAME_FAILED, "ERR_RENAME_FAILED"},
      {ERR_NO_SPACE, "ERR_NO_SPACE"}, {ERR_SYSTEM, "ERR_SYSTEM"}, {ERR_TIMEOUT, "ERR_TIMEOUT"},
      {ERR_FORMAT_FAILED, "ERR_FORMAT_FAILED"}, {ERR_BAD_FORMAT, "ERR_BAD_FORMAT"},
      {ERR_IO, "ERR_IO"}, {ERR_UNICODE, "ERR_UNICODE"}, {ERR_UNKNOWN, "ERR_UNKNOWN"},
      {ERR_DB_CLOSE_FAILED, "ERR_DB_CLOSE_FAILED"}, {ERR_FORK_FAILED, "ERR_FORK_FAILED"},
      {ERR_NOT_DIRECTORY, "ERR_NOT_DIRECTORY"}, {ERR_INTERRUPTED, "ERR_INTERRUPTED"},
      {ERR_DB_OPEN_FAILED, "ERR_DB_OPEN_FAILED"}, {ERR_DB_GET_FAILED, "ERR_DB_GET_FAILED"},
      {ERR_DB_PUT_FAILED, "ERR_DB_PUT_FAILED"}, {ERR_DB_DELETE_FAILED, "ERR_DB_DELETE_FAILED"},
      {ERR_DB_SEQ_FAILED, "ERR_DB_SEQ_FAILED"}, {ERR_DUMP_OVERFLOW, "ERR_DUMP_OVERFLOW"},
      {ERR_NOT_PERMITTED, "ERR_NOT_PERMITTED"}, {ERR_CLOSE_FAILED, "ERR_CLOSE_FAILED"},
      {ERR_SNPRINTF_TRUNCATED, "ERR_SNPRINTF_TRUNCATED"},
  };
  for (const auto &n : names)
    if (n.code == code) return n.name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "ERR_0x%04X", static_cast<unsigned>(code));
  return buf;
}

unsigned lock_bits(const std::string &names, std::string *bad) {
  unsigned bits = 0;
  for (size_t start = 0; start <= names.size();) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = names.substr(start, comma - start);
    unsigned bit = 0;
    for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0 && bit == 0; ++e) {
      const char *base = std::strrchr(e->szPath, '/');
      if (base != nullptr && std::strncmp(base + 1, "lock_", 5) == 0 && name == base + 6) bit = e->uBit;
    }
    if (bit == 0) {
      if (bad != nullptr) *bad = name;
      return 0;
    }
    bits |= bit;
    start = comma + 1;
  }
  return bits;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int fail(std::string_view what) {
  const int code = QLIBCErrGet();
  const char *unit = QLIBCErrorGetFile();
  std::fprintf(stderr, "quonctl: %.*s: %s (0x%04X) at %s:%d\n", static_cast<int>(what.size()),
               what.data(), err_name(code).c_str(), static_cast<unsigned>(code),
               unit ? unit : "?", QLIBCErrorGetLine());
  return kFailed;
}

int usage_error(const Verb &v, std::string_view complaint) {
  std::fprintf(stderr, "quonctl %s: %.*s\n%s", v.name, static_cast<int>(complaint.size()),
               complaint.data(), v.usage);
  return kUsage;
}

}  // namespace quonctl

int main(int argc, char **argv) {
  using namespace quonctl;
  if (argc < 2) {
    print_overview(stderr);
    return kUsage;
  }
  std::string_view verbName = argv[1];
  if (verbName == "--help" || verbName == "-h" || verbName == "help") {
    print_overview(stdout);
    return kOk;
  }
  const Verb *verb = nullptr;
  for (const Verb *v : verbs())
    if (verbName == v->name) verb = v;
  if (verb == nullptr) {
    std::fprintf(stderr, "quonctl: unknown verb '%s'\n", argv[1]);
    print_overview(stderr);
    return kUsage;
  }
  std::vector<std::string> args;
  bool json = false;
  bool optionsDone = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!optionsDone && (a == "--help" || a == "-h")) {
      std::fputs(verb->usage, stdout);
      return kOk;
    }
    if (!optionsDone && a == "--json") {
      json = true;
      continue;
    }
    if (!optionsDone && a == "--") {
      optionsDone = true;
      continue;
    }
    args.emplace_back(a);
  }
  return verb->run(args, json);
}
