/*
 * Implements a command-line verb that lists, reads and edits INI-style files by section. Control
 * enters at run, which parses options in two passes, picks the operation and hands it the
 * remaining operands. The readers collect names, keys and values in lists freed at scope end and
 * print them as text, JSON or shell assignments. The editors settle their input first, then take
 * the lock, then resolve the file to change, and finally make one library call that does the edit.
 * The section name "" stands throughout for the lines before the first head.
 */
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

// Declared ahead because kVerb stores run, while run itself passes kVerb to the usage and error
// helpers.
int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "section", "list, read or change the sections of a sectioned file, keeping its layout",
    "usage: quonctl section list [--json] FILE\n"
    "       quonctl section get [--json|--format=sh] FILE SECTION [KEY]\n"
    "       quonctl section dump [--json|--format=sh] FILE\n"
    "       quonctl section set [EDIT OPTIONS] FILE SECTION KEY VALUE\n"
    "       quonctl section set [EDIT OPTIONS] FILE SECTION KEY=VALUE [KEY=VALUE...]\n"
    "       quonctl section set --stdin-value [EDIT OPTIONS] FILE SECTION KEY\n"
    "       quonctl section merge [EDIT OPTIONS] FILE < FRAGMENT\n"
    "       quonctl section remove [EDIT OPTIONS] FILE SECTION [KEY]\n"
    "       EDIT OPTIONS: [--existing] [--follow] [--stdin-value] [--lock NAME[,NAME...]]\n"
    "                     [--lock-file PATH] [--timeout SECONDS]\n"
    "  list prints one section name a line, in file order. get prints the\n"
    "  section's pairs as KEY=VALUE lines in file order (nothing for a section\n"
    "  without pairs), or KEY's value; --format=sh prints KEY='VALUE' lines a\n"
    "  POSIX shell can eval (a KEY that is no shell name is reported instead,\n"
    "  exit 1). dump prints every section with its pairs, in file order; its\n"
    "  --format=sh names each variable SECTION_KEY (just KEY for the lines\n"
    "  before the first head) and reports instead, exit 1, a name that is no\n"
    "  shell name or that two pairs would share. FILE \"-\" reads standard\n"
    "  input for list, get and dump.\n"
    "  set changes only each KEY's line (keeping its indentation, the spacing\n"
    "  around '=', its quotes), adds a missing key after the section's last\n"
    "  pair and a missing section at the end of the file, after a blank line\n"
    "  (a missing file is created); every other byte stays. All pairs of one\n"
    "  set land in one rewrite, or none. --stdin-value takes the value from\n"
    "  standard input (one final line feed dropped). merge sets every pair of\n"
    "  the INI fragment on standard input in its section, in one rewrite; its\n"
    "  pairs before a head go before the file's first head. remove drops the\n"
    "  section with its own lines (comments included; the blank lines and\n"
    "  comments after its last blank line stay), or with KEY only that key's\n"
    "  lines. The SECTION \"\" names the lines before the first section head.\n"
    "  --existing (set, merge) refuses a missing file, section or key instead\n"
    "  of creating it; --stdin-value is set's. --follow edits the final target of a symbolic link FILE (by default\n"
    "  the link is replaced by a regular file). --lock, --lock-file and\n"
    "  --timeout as for set; nothing in FILE changes before they are held. A\n"
    "  leading UTF-8 byte-order mark stays and is no part of the first line.\n"
    "  Refused (exit 2, file untouched): a line break in SECTION, KEY or\n"
    "  VALUE, and a KEY that is empty, holds '=', begins with '#', ';' or '[',\n"
    "  or begins or ends with white space.\n"
    "  JSON: list [NAME,...]; get {KEY:VALUE,...} in file order, with KEY\n"
    "  {\"section\":SECTION,\"key\":KEY,\"value\":VALUE}; dump\n"
    "  [{\"section\":SECTION,\"pairs\":{KEY:VALUE,...}},...]\n",
    run};
// Must stay below kVerb, since objects in one source file are constructed in the order they are
// defined.
const quonctl::Registrar kReg(kVerb);

// Owns one library list for a scope, so every early return frees it. The allocation may give null,
// so users test l before reading it. Calls get &l and may replace the pointer; the destructor
// frees whichever is there at the end. Pass it by reference, as pairs_of does, because a copy
// would free the same list twice.
struct List {
  SzList *l = QLIBCSzListAlloc(512);
  ~List() { QLIBCSzListFree(l); }
};

std::string where(const std::string &file, const std::string &section) { return file + " [" + section + "]"; }

enum class Out { Text, Json, Sh };

int list(const std::string &file, bool json) {
  quonctl::InputFile in;
  if (!in.open("section list", file)) return quonctl::kFailed;
  quonctl::before_call();
  List names;
  // The null test comes first because the call is handed &names.l. Only a negative result is a
  // failure; an empty list prints nothing, or [] with --json.
  if (names.l == nullptr || QLIBCFileEnumSection(in.path(), &names.l) < 0) return quonctl::fail("section list " + file);
  if (json) std::printf("[");
  // Names go out as listed: a head returned twice prints twice here, while dump keeps only the
  // first.
  for (int i = 0; i < names.l->nItem; ++i) {
    if (json) std::printf("%s%s", i ? "," : "", quonctl::json_string(names.l->pszItem[i]).c_str());
    else std::printf("%s\n", names.l->pszItem[i]);
  }
  if (json) std::printf("]\n");
  return quonctl::kOk;
}

// NAME='VALUE' for a shell's eval, or false when NAME is no shell name.
bool print_sh(const char *verb, const std::string &section, const std::string &key, const std::string &name,
              const std::string &value) {
  // Tested before printing, so a rejected pair leaves nothing on standard output for eval to trip
  // over.
  if (!quonctl::shell_name(name)) {
    // The name equals the key except where dump has joined it to a section. Then the message shows
    // both: key 'a-b' in [db] gives 'db_a-b'.
    if (name == key)
      std::fprintf(stderr, "quonctl %s: [%s] key '%s' is no shell name\n", verb, section.c_str(), key.c_str());
    else
      std::fprintf(stderr, "quonctl %s: [%s] key '%s' gives '%s', no shell name\n", verb, section.c_str(),
                   key.c_str(), name.c_str());
    return false;
  }
  std::printf("%s=%s\n", name.c_str(), quonctl::sh_quote(value).c_str());
  return true;
}

int get_value(const char *path, const std::string &what, const std::string &section, const std::string &key,
              Out out) {
  // Ask for the length, then fetch; retry if the file grew in between.
  for (;;) {
    quonctl::before_call();
    // A null buffer of size 0 asks for the length, which includes the terminating NUL: 8080 needs
    // 5 and an empty value needs 1. So zero or less can be treated as failure without losing empty
    // values.
    const int need = QUONFileSectionGet(path, section.c_str(), key.c_str(), nullptr, 0);
    if (need <= 0) return quonctl::fail(what + " " + key);
    std::string value(static_cast<size_t>(need), '\0');
    quonctl::before_call();
    const int got = QUONFileSectionGet(path, section.c_str(), key.c_str(), value.data(), need);
    // Only a buffer that became too small starts the loop over with a fresh length; any other
    // error ends it on the next line.
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;
    if (got <= 0) return quonctl::fail(what + " " + key);
    // Drops the terminator. Using got rather than need also fits a value that shrank between the
    // calls: need 5 and got 3 leave two characters.
    value.resize(static_cast<size_t>(got - 1));
    if (out == Out::Json)
      std::printf("{\"section\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(section).c_str(),
                  quonctl::json_string(key).c_str(), quonctl::json_string(value).c_str());
    else if (out == Out::Sh)
      return print_sh("section get", section, key, key, value) ? quonctl::kOk : quonctl::kFailed;
    else
      std::printf("%s\n", value.c_str());
    return quonctl::kOk;
  }
}

// The pairs of one section, in file order.
bool pairs_of(const char *path, const std::string &section, List &keys, List &values) {
  quonctl::before_call();
  // Fills two parallel lists: item i of values belongs to item i of keys. A null list stops the
  // call, and a result of zero counts as success.
  return keys.l != nullptr && values.l != nullptr &&
         QUONFileSectionPairs(path, section.c_str(), &keys.l, &values.l) >= 0;
}

int get(const std::vector<std::string> &a, Out out) {
  const std::string &file = a[0], &section = a[1];
  quonctl::InputFile in;
  if (!in.open("section get", file)) return quonctl::kFailed;
  const std::string what = "section get " + where(file, section);
  if (a.size() == 3) return get_value(in.path(), what, section, a[2], out);
  List keys, values;
  if (!pairs_of(in.path(), section, keys, values)) return quonctl::fail(what);
  // Stays true until a key is no shell name. In the loop print_sh stands left of &&, so it still
  // runs for the pairs after a failure; swapping the two would cut the output short at the first
  // bad key.
  bool allNames = true;
  if (out == Out::Json) std::printf("{");
  for (int i = 0; i < keys.l->nItem; ++i) {
    const char *k = keys.l->pszItem[i], *v = values.l->pszItem[i];
    if (out == Out::Json)
      std::printf("%s%s:%s", i ? "," : "", quonctl::json_string(k).c_str(), quonctl::json_string(v).c_str());
    else if (out == Out::Sh)
      allNames = print_sh("section get", section, k, k, v) && allNames;
    else
      std::printf("%s=%s\n", k, v);
  }
  if (out == Out::Json) std::printf("}\n");
  return allNames ? quonctl::kOk : quonctl::kFailed;
}

int dump(const std::string &file, Out out) {
  const bool json = out == Out::Json;
  quonctl::InputFile in;
  if (!in.open("section dump", file)) return quonctl::kFailed;
  const std::string what = "section dump " + file;
  quonctl::before_call();
  List names;
  if (names.l == nullptr || QLIBCFileEnumSection(in.path(), &names.l) < 0) return quonctl::fail(what);
  // The lines before the first head first, when they hold pairs; then each
  // section once, at its first head (the one every reader reads).
  std::vector<std::string> order;
  std::set<std::string> seen;
  List leadKeys, leadValues;
  if (!pairs_of(in.path(), "", leadKeys, leadValues)) return quonctl::fail(what);
  // Queues the empty name, which pairs_of takes for the lines before the first head. It can only
  // be order[0], because the loop below skips empty names.
  if (leadKeys.l->nItem > 0) order.emplace_back();
  for (int i = 0; i < names.l->nItem; ++i)
    if (std::string n = names.l->pszItem[i]; !n.empty() && seen.insert(n).second) order.push_back(n);
  if (json) std::printf("[");
  bool allNames = true;
  std::map<std::string, std::pair<std::string, std::string>> named;  // shell name -> its section and key
  for (size_t s = 0; s < order.size(); ++s) {
    List keys, values;
    // The lead lines are read a second time here; leadKeys served only to decide whether they
    // belong in the output.
    if (!pairs_of(in.path(), order[s], keys, values)) return quonctl::fail(what + " [" + order[s] + "]");
    if (json) {
      std::printf("%s{\"section\":%s,\"pairs\":{", s ? "," : "", quonctl::json_string(order[s]).c_str());
      for (int i = 0; i < keys.l->nItem; ++i)
        std::printf("%s%s:%s", i ? "," : "", quonctl::json_string(keys.l->pszItem[i]).c_str(),
                    quonctl::json_string(values.l->pszItem[i]).c_str());
      std::printf("}}");
    } else if (out == Out::Sh) {
      for (int i = 0; i < keys.l->nItem; ++i) {
        const std::string key = keys.l->pszItem[i];
        // Key port in [db] becomes db_port. Joining can collide: key b_c in [a] and key c in [a_b]
        // both become a_b_c, which named is there to catch.
        const std::string name = order[s].empty() ? key : order[s] + "_" + key;
        const auto [at, fresh] = named.try_emplace(name, order[s], key);
        // try_emplace leaves an existing entry alone, so at still names the first owner. The same
        // section and key again is no clash; a different owner is reported and skipped, because in
        // an eval the later value would overwrite the earlier one.
        if (!fresh && at->second != std::make_pair(order[s], key)) {
          std::fprintf(stderr, "quonctl section dump: [%s] key '%s' and [%s] key '%s' both give '%s'\n",
                       at->second.first.c_str(), at->second.second.c_str(), order[s].c_str(), key.c_str(),
                       name.c_str());
          allNames = false;
          continue;
        }
        allNames = print_sh("section dump", order[s], key, name, values.l->pszItem[i]) && allNames;
      }
    } else {
      // The lead lines get no head. A blank line precedes each head except at index 0, so the
      // output does not start with an empty line.
      if (!order[s].empty()) std::printf("%s[%s]\n", s ? "\n" : "", order[s].c_str());
      for (int i = 0; i < keys.l->nItem; ++i) std::printf("%s=%s\n", keys.l->pszItem[i], values.l->pszItem[i]);
    }
  }
  if (json) std::printf("]\n");
  return allNames ? quonctl::kOk : quonctl::kFailed;
}

// Filled in two steps: run binds the command-line options to the members, then lock.check sets
// bits and seconds from the lock options.
struct EditOptions {
  bool existing = false, follow = false, stdinValue = false;
  quonctl::LockOptions lock;
  unsigned bits = 0;
  int seconds = 5;
  // Serves set and merge. remove builds its flags itself, as it has no --existing option.
  unsigned flags() const { return QUON_EDIT_KEEP_BOM | (existing ? QUON_EDIT_EXISTING : 0u); }
};

// Takes the locks, then finds the file to change: false after a message.
bool begin_edit(const EditOptions &eo, const std::string &verb, const std::string &file, quonctl::EditLock &lock,
                std::string *target) {
  // The && fixes the order: a failed lock stops before the target is looked up, and a symbolic
  // link is resolved only once the lock is held, so the answer does not date from before the wait.
  return lock.take(verb + " " + file, eo.bits, eo.lock.file, eo.seconds) &&
         quonctl::edit_target(verb, file, eo.follow, target);
}

int set(const std::vector<std::string> &a, const EditOptions &eo) {
  if (a.size() < 3) return quonctl::missing(kVerb, a.size() < 2 ? "FILE SECTION KEY" : "KEY");
  const std::string &file = a[0], &section = a[1];
  std::vector<std::pair<std::string, std::string>> pairs;
  if (eo.stdinValue) {
    if (a.size() != 3) return quonctl::usage_error(kVerb, "--stdin-value takes FILE, SECTION and KEY only");
    std::string value;
    if (!quonctl::read_stdin_text("section set", value)) return quonctl::kFailed;
    pairs.emplace_back(a[2], value);
  } else if (a.size() == 4 && a[2].find('=') == std::string::npos) {
    // The third operand has no '=', so the fourth is the value untouched: url a=b stores a=b. With
    // A=1 B=2 both go to the loop below as pairs.
    pairs.emplace_back(a[2], a[3]);
  } else {
    for (size_t i = 2; i < a.size(); ++i) {
      // Only the first '=' splits, so opts=a=b gives key opts and value a=b. An operand =x gives
      // an empty key, which goes on to the refusal check.
      const size_t eq = a[i].find('=');
      if (eq == std::string::npos)
        return a.size() == 3 ? quonctl::missing(kVerb, "VALUE")
                             : quonctl::usage_error(kVerb, "expected KEY=VALUE, not " + a[i]);
      pairs.emplace_back(a[i].substr(0, eq), a[i].substr(eq + 1));
    }
  }
  std::set<std::string> seen;
  for (const auto &[key, value] : pairs) {
    // A null return means the pair can be written; otherwise it is the reason text. Checking
    // before the lock means a refused pair costs no wait and leaves the file untouched.
    if (const char *p = QUONFilePairRefusal(section.c_str(), key.c_str(), value.c_str()))
      return quonctl::refuse(kVerb, "cannot write " + key + ": " + p);
    if (!seen.insert(key).second) return quonctl::refuse(kVerb, "key " + key + " given twice");
  }
  quonctl::EditLock lock;
  std::string target;
  if (!begin_edit(eo, "section set", file, lock, &target)) return quonctl::kFailed;
  quonctl::PairLists lists;
  const std::string what = "section set " + where(file, section);
  if (!lists.fill(pairs)) return quonctl::fail(what);
  quonctl::before_call();
  // All pairs go in one call; a call per pair could stop midway with some keys changed. With a
  // single pair the failure message also names its key.
  return QUONFileSectionSetPairs(target.c_str(), section.c_str(), lists.keys, lists.values, eo.flags()) >= 0
             ? quonctl::kOk
             : quonctl::fail(pairs.size() == 1 ? what + " " + pairs[0].first : what);
}

int merge(const std::vector<std::string> &a, const EditOptions &eo) {
  if (a.empty()) return quonctl::missing(kVerb, "FILE");
  if (a.size() != 1) return quonctl::usage_error(kVerb, "merge takes FILE only (the fragment comes on standard input)");
  std::string fragment;
  // Read to the end before the lock is taken, so a slow producer on the pipe does not keep other
  // editors waiting.
  if (!quonctl::read_stdin(fragment)) return quonctl::kFailed;
  quonctl::EditLock lock;
  std::string target;
  if (!begin_edit(eo, "section merge", a[0], lock, &target)) return quonctl::kFailed;
  quonctl::before_call();
  // Nothing here checks the fragment's pairs beforehand, as set does with its own; that is left to
  // this call.
  return QUONFileSectionMerge(target.c_str(), fragment.data(), fragment.size(), eo.flags()) >= 0
             ? quonctl::kOk
             : quonctl::fail("section merge " + a[0]);
}

int remove(const std::vector<std::string> &a, const EditOptions &eo) {
  if (a.size() < 2) return quonctl::missing(kVerb, a.empty() ? "FILE SECTION" : "SECTION");
  if (a.size() > 3) return quonctl::usage_error(kVerb, "remove takes FILE, SECTION and an optional KEY");
  const std::string &file = a[0], &section = a[1];
  quonctl::EditLock lock;
  std::string target;
  if (!begin_edit(eo, "section remove", file, lock, &target)) return quonctl::kFailed;
  const std::string what = "section remove " + where(file, section);
  quonctl::before_call();
  if (a.size() == 3) {
    // One edit with no value drops the key; the mark stays ahead of the text,
    // so a first key right behind it is reached. A missing file, section or
    // key is refused, the file untouched.
    const char *sections[] = {section.c_str()}, *keys[] = {a[2].c_str()}, *values[] = {nullptr};
    // The three arrays are parallel with a count of 1 and borrow their text from a, which outlives
    // the call. Zero is reported as a failure, like a negative result.
    return QUONFileSectionEdit(target.c_str(), sections, keys, values, 1, QUON_EDIT_KEEP_BOM | QUON_EDIT_EXISTING) > 0
               ? quonctl::kOk
               : quonctl::fail(what + " " + a[2]);
  }
  // Just 1 counts as removed; zero also ends in fail, so the command does not exit as a success
  // when no section was dropped.
  return QUONFileSectionDelete(target.c_str(), section.c_str(), QUON_EDIT_KEEP_BOM) == 1 ? quonctl::kOk
                                                                                         : quonctl::fail(what);
}

int run(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::Options top(kVerb, args);
  top.json(&json);
  if (int st = top.parse(); st != quonctl::kContinue) return st;
  if (top.operands.empty()) return quonctl::missing(kVerb, "list, get, dump, set, merge or remove");
  const std::string op = top.operands[0];
  // The second pass starts at index 1 of what the first left over, past the operation name, and
  // declares only the options that belong to that operation.
  quonctl::Options o(kVerb, top.operands, 1);
  std::string format;
  EditOptions eo;
  const bool reading = op == "list" || op == "get" || op == "dump", editing = op == "set" || op == "merge" || op == "remove";
  if (reading) o.json(&json);
  if (op == "get" || op == "dump") o.value("--format", &format);
  if (editing) {
    o.flag("--follow", &eo.follow);
    eo.lock.declare(o);
  }
  if (op == "set" || op == "merge") o.flag("--existing", &eo.existing);
  if (op == "set") o.flag("--stdin-value", &eo.stdinValue);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const auto &a = o.operands;
  if (!format.empty() && format != "sh") return quonctl::usage_error(kVerb, "--format takes sh");
  if (!format.empty() && json) return quonctl::usage_error(kVerb, "--json and --format=sh exclude each other");
  if (op == "list") return a.size() == 1 ? list(a[0], json) : a.empty() ? quonctl::missing(kVerb, "FILE")
                                                                          : quonctl::usage_error(kVerb, "list takes FILE only");
  if (op == "dump") return a.size() == 1 ? dump(a[0], json ? Out::Json : !format.empty() ? Out::Sh : Out::Text) : a.empty() ? quonctl::missing(kVerb, "FILE")
                                                                          : quonctl::usage_error(kVerb, "dump takes FILE only");
  if (op == "get") {
    if (a.size() < 2) return quonctl::missing(kVerb, a.empty() ? "FILE SECTION" : "SECTION");
    if (a.size() > 3) return quonctl::usage_error(kVerb, "get takes FILE, SECTION and an optional KEY");
    return get(a, json ? Out::Json : !format.empty() ? Out::Sh : Out::Text);
  }
  // The readers have returned by now. The second pass does not declare --json for an editor, but
  // the first may have accepted it ahead of the operation, so it is dealt with here.
  if (int st = quonctl::no_json(kVerb, json); st != quonctl::kContinue) return st;
  // Settles the lock options before an editor starts, so a bad one is reported before standard
  // input is read.
  if (editing)
    if (int st = eo.lock.check(kVerb, &eo.bits, &eo.seconds); st != quonctl::kContinue) return st;
  if (op == "set") return set(a, eo);
  if (op == "merge") return merge(a, eo);
  if (op == "remove") return remove(a, eo);
  return quonctl::usage_error(kVerb, "unknown operation " + op);
}

}  // namespace
