/*
 * Collects the verbs, answers the help and version requests, and runs the verb named by the first
 * argument. Verbs enter the registry through Registrar objects, so the list must be filled before
 * main looks anything up. A verb receives the words after its name and returns the exit status,
 * which main passes on once standard output is flushed. The parser for lock names is here too.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

namespace {
std::vector<const Verb *> &registry() {
  // Built on first use, because a Registrar in another source file may run before this file's own
  // globals would be initialised.
  static std::vector<const Verb *> r;
  return r;
}

void print_overview(std::FILE *out) {
  std::fprintf(out,
               "usage: quonctl VERB [OPTIONS] [--] [OPERANDS...]\n"
               "       quonctl VERB --help | quonctl help [VERB] | quonctl --version\n\n"
               "Options come before the operands; \"--\" ends them. Exit status: 0 ok,\n"
               "1 the operation failed, 2 usage error (verbs that run a command: its\n"
               "status, 128+N when it was killed by signal N, 124 on a timeout).\n\nVerbs:\n");
  // A copy is sorted, as the order of registration across source files is not fixed.
  std::vector<const Verb *> sorted = registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Verb *a, const Verb *b) { return std::strcmp(a->name, b->name) < 0; });
  for (const Verb *v : sorted) std::fprintf(out, "  %-12s %s\n", v->name, v->summary);
}
}  // namespace

// Only the address is kept, so the Verb must live as long as the program.
Registrar::Registrar(const Verb &v) { registry().push_back(&v); }
const std::vector<const Verb *> &verbs() { return registry(); }

const Verb *find_verb(std::string_view name) {
  for (const Verb *v : registry())
    if (name == v->name) return v;
  return nullptr;
}

unsigned lock_bits(const std::string &names, std::string *bad) {
  unsigned bits = 0;
  // With <= a trailing comma yields a last, empty name that is looked up like the others. "pw,gr"
  // starts at 0 and 3, then 6 ends the loop.
  for (size_t start = 0; start <= names.size();) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = names.substr(start, comma - start);
    unsigned bit = 0;
    // An entry with uBit 0 ends the table.
    for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0 && bit == 0; ++e) {
      const char *base = std::strrchr(e->szPath, '/');
      // base points at the slash, so base + 6 is what follows "lock_": a path ending in "/lock_pw"
      // matches "pw".
      if (base != nullptr && std::strncmp(base + 1, "lock_", 5) == 0 && name == base + 6) bit = e->uBit;
    }
    if (bit == 0) {
      if (bad != nullptr) *bad = name;
      // Bits already found are dropped, so a caller never locks just part of the list.
      return 0;
    }
    bits |= bit;
    start = comma + 1;
  }
  return bits;
}

}  // namespace quonctl

int main(int argc, char **argv) {
  using namespace quonctl;
  if (argc < 2) {
    print_overview(stderr);
    return kUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || (first == "help" && argc == 2)) {
    print_overview(stdout);
    return kOk;
  }
  if (first == "--version") {
    std::printf("quonctl (libquoncore) %s\n", QUONCTL_VERSION);
    return kOk;
  }
  if (first == "help") {
    // argv[2] exists here, since "help" alone was answered above.
    const Verb *v = find_verb(argv[2]);
    if (v == nullptr || argc > 3) {
      if (v == nullptr) std::fprintf(stderr, "quonctl help: unknown verb '%s'\n", argv[2]);
      else std::fprintf(stderr, "quonctl help: expected one VERB, not '%s' too\n", argv[3]);
      return kUsage;
    }
    std::fputs(v->usage, stdout);
    return kOk;
  }
  const Verb *verb = find_verb(first);
  if (verb == nullptr) {
    std::fprintf(stderr, "quonctl: unknown verb '%s'\n", argv[1]);
    print_overview(stderr);
    return kUsage;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  const int status = verb->run(args);
  // Output that could not be written is a failure, not a silent success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quonctl: %s: standard output: %s\n", verb->name, std::strerror(errno));
    // A verb's own failure status outranks the output error.
    return status == kOk ? kFailed : status;
  }
  return status;
}
