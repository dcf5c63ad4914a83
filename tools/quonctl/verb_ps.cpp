/*
 * Prints the process table, or the part of it that matches a name. The handler run works in two
 * stages: QLIBCPs fills an array with process ids, then each id is looked up and printed on its
 * own. Processes may end between the stages, so the list of ids is only a starting point.
 */
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "ps", "list the process table, or the processes whose command line has NAME",
    "usage: quonctl ps [--json] [NAME]\n"
    "  Lists every process (with NAME: those whose command line, or else whose\n"
    "  /proc stat line, contains NAME; case-sensitive) with its parent, state,\n"
    "  real and effective user id and name. On the host, processes inside\n"
    "  Docker containers are left out, and so is quonctl itself (its own\n"
    "  command line holds NAME). Exit 1 when the table cannot be read.\n"
    "  JSON: [{\"pid\":N,\"ppid\":N,\"state\":S,\"uid\":N,\"euid\":N,\"gid\":N,\"egid\":N,\"name\":NAME},...]\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::Options o(kVerb, args);
  o.json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (o.operands.size() > 1) return quonctl::usage_error(kVerb, "expected at most one NAME");
  // Without an operand the search text is empty, which selects every process.
  const char *name = o.operands.empty() ? "" : o.operands[0].c_str();

  // Grow the array until the table fits in it.
  std::vector<int> pids(1024);
  int n;
  for (;;) {
    quonctl::before_call();
    n = QLIBCPs(name, pids.data(), static_cast<int>(pids.size()));
    if (n < 0) return quonctl::fail("ps");
    // A completely filled array may have cut the table short, so only a count below the size
    // proves that it is whole. With 1024 ids in 1024 places the array doubles and the search is
    // run again, up to 1u << 22 places.
    if (static_cast<size_t>(n) < pids.size() || pids.size() >= (1u << 22)) break;
    pids.resize(pids.size() * 2);
  }

  if (json) std::printf("[");
  else std::printf("%7s %7s S %6s %6s NAME\n", "PID", "PPID", "UID", "EUID");
  bool first = true;
  const int self = static_cast<int>(::getpid());
  for (int i = 0; i < n; ++i) {
    // The search text is also on this program's own command line, so it would otherwise find
    // itself.
    if (pids[i] == self) continue;
    ProcInfo *p = nullptr;
    if (QLIBCProcGetByPid(pids[i], &p) != 0) continue;  // ended since the search
    if (json) {
      std::printf("%s{\"pid\":%d,\"ppid\":%d,\"state\":%s,\"uid\":%d,\"euid\":%d,\"gid\":%d,"
                  "\"egid\":%d,\"name\":%s}",
                  first ? "" : ",", p->pid, p->ppid, quonctl::json_string(std::string(1, p->state)).c_str(),
                  p->uid, p->euid, p->gid, p->egid, quonctl::json_string(p->name).c_str());
    } else {
      // A zero state byte is shown as a question mark, which keeps the column filled and the
      // output free of zero bytes.
      std::printf("%7d %7d %c %6d %6d %s\n", p->pid, p->ppid, p->state ? p->state : '?', p->uid,
                  p->euid, p->name);
    }
    // Cleared only after an entry has been printed. The loop index could not decide on the comma,
    // because the first ids may have been skipped.
    first = false;
    QLIBCProcFree(p);
  }
  if (json) std::printf("]\n");
  return quonctl::kOk;
}

}  // namespace
