// Configuration files, sectioned files, line files, locks and file-system
// helpers.
#include "binding.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace qpy {
namespace {

const char *kQuotedFormat = "%s=\"%s\"\n";

// A format argument: None is the library's default; quoted picks the one
// that writes every value back whole.
const char *pick_format(bool quoted, py::handle format, std::string *store) {
  if (opt_text_arg(format, "format", store)) return store->c_str();
  return quoted ? kQuotedFormat : nullptr;
}

// Calls returning "length + 1 / 0 missing / -1" into a caller's buffer,
// grown while the library answers ERR_BUFFER_TOO_SMALL.
template <class F> int grow_get(F f, std::string *buf, Outcome *o) {
  buf->assign(256, '\0');
  for (;;) {
    int rc = call_nogil([&] { return f(buf->data(), static_cast<int>(buf->size())); }, o);
    if (rc < 0 && o->code == ERR_BUFFER_TOO_SMALL && buf->size() < (1u << 28)) {
      buf->assign(buf->size() * 8, '\0');
      continue;
    }
    return rc;
  }
}

py::object get_value(py::handle path, py::handle key, py::handle dflt, bool last) {
  std::string p = path_arg(path), k = text_arg(key, "key"), buf;
  Outcome o;
  int rc = grow_get(
      [&](char *b, int n) { return QLIBCFileGetKeyValue(p.c_str(), k.c_str(), b, n, last ? LINE_MATCH_ALL : 0); },
      &buf, &o);
  if (rc > 0) return text_out(buf.data(), static_cast<size_t>(rc - 1));
  if (rc == 0) return py::reinterpret_borrow<py::object>(dflt);
  raise_error(o, p);
}

void set_value(py::handle path, py::handle key, py::handle value, bool quoted, py::handle format) {
  std::string p = path_arg(path), k = text_arg(key, "key"), v = text_arg(value, "value"), f;
  const char *fmt = pick_format(quoted, format, &f);
  Outcome o;
  if (call_nogil([&] { return QLIBCFileSetKeyValue(p.c_str(), k.c_str(), v.c_str(), fmt); }, &o) < 0) {
    raise_write(o, p, refusal(nullptr, k, &v, fmt == nullptr));
  }
}

bool append_key(py::handle path, py::handle key, py::handle value, bool quoted, py::handle format) {
  std::string p = path_arg(path), k = text_arg(key, "key"), v = text_arg(value, "value"), f;
  const char *fmt = pick_format(quoted, format, &f);
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileAppendKey(p.c_str(), k.c_str(), v.c_str(), fmt); }, &o);
  if (rc < 0) {
    raise_write(o, p, refusal(nullptr, k, &v, fmt == nullptr));
  }
  return rc == 1;
}

int remove_key(py::handle path, py::handle key) {
  std::string p = path_arg(path), k = text_arg(key, "key");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileRemoveKey(p.c_str(), k.c_str()); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc;
}

bool check_value(py::handle path, py::handle key, py::handle expected, bool ifMissing) {
  std::string p = path_arg(path), k = text_arg(key, "key"), e = text_arg(expected, "expected");
  Outcome o;
  return call_nogil([&] { return QLIBCFileCheckKeyValue(p.c_str(), k.c_str(), e.c_str(), ifMissing ? 1u : 0u); },
                    &o) == 1;
}

py::dict pairs(py::handle path) {
  std::string p = path_arg(path);
  HashPtr h;
  Outcome o;
  if (call_nogil([&] { return QLIBCFileGetPair(p.c_str(), &h.p); }, &o) < 0) raise_error(o, p);
  return hash_out(h.p);
}

py::dict pairs_by(py::handle path, py::handle keys, py::handle delim) {
  std::string p = path_arg(path), d = text_arg(delim, "delim");
  HashPtr h;
  ListPtr want;
  if (!keys.is_none()) list_in(want, keys, "key");
  Outcome o;
  if (call_nogil([&] { return QLIBCFileGetKeys(p.c_str(), want.p, &h.p, d.c_str()); }, &o) < 0)
    raise_error(o, p);
  return hash_out(h.p);
}

// The keys the value look-up returns a value for, in file order.
py::list keys(py::handle path) {
  std::string p = path_arg(path);
  ListPtr l;
  Outcome o;
  if (call_nogil([&] { return QUONFileKeys(p.c_str(), &l.p); }, &o) < 0) raise_error(o, p);
  return list_out(l.p);
}

py::object key_state(py::handle path, py::handle key, bool last) {
  std::string p = path_arg(path), k = text_arg(key, "key");
  Outcome o;
  int rc = call_nogil([&] { return QUONFileKeyState(p.c_str(), k.c_str(), last ? LINE_MATCH_ALL : 0); }, &o);
  switch (rc) {
    case QUON_KEY_VALUE: return py::str("value");
    case QUON_KEY_NO_VALUE: return py::str("no value");
    case QUON_KEY_NO_EQUALS: return py::str("no equals");
    case 0: return py::none();
    default: raise_error(o, p);
  }
}

int set_many(py::handle path, py::handle values, py::handle remove, bool quoted, py::handle format) {
  std::string p = path_arg(path), f;
  const char *fmt = pick_format(quoted, format, &f);
  HashPtr set, drop;
  hash_in(set, values, "key or value");
  for (py::handle k : py::iter(remove)) {
    std::string ks = text_arg(k, "key");
    if (QLIBCSzHashSetValue(&drop.p, ks.c_str(), "") < 0) throw std::bad_alloc();
  }
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileSetKeys(p.c_str(), set.p, drop.p, fmt); }, &o);
  if (rc < 0) {
    std::string why;
    py::object items = values.attr("items")();
    for (py::handle kv : py::iter(items)) {
      py::tuple t = py::reinterpret_borrow<py::tuple>(kv);
      std::string k = text_arg(t[0], "key"), v = text_arg(t[1], "value");
      why = refusal(nullptr, k, &v, fmt == nullptr);
      if (!why.empty()) {
        why = std::string("pair ") + k + ": " + why;
        break;
      }
    }
    raise_write(o, p, why);
  }
  return rc;
}

void write_pairs(py::handle path, py::handle values, bool quoted, py::handle format) {
  std::string p = path_arg(path), f;
  const char *fmt = pick_format(quoted, format, &f);
  HashPtr h;
  hash_in(h, values, "key or value");
  Outcome o;
  if (call_nogil([&] { return QLIBCFileSetPair(p.c_str(), h.p, fmt); }, &o) < 0) raise_write(o, p, {});
}

// ---- sectioned files ----

// The first pair of a section's table the writers refuse, named.
std::string table_refusal(const std::string &section, py::handle values, bool bare) {
  py::object items = values.attr("items")();
  for (py::handle kv : py::iter(items)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(kv);
    std::string k = text_arg(t[0], "key"), v = text_arg(t[1], "value");
    std::string why = refusal(&section, k, &v, bare);
    if (!why.empty()) return "pair " + k + ": " + why;
  }
  std::string dummy = "k";
  return refusal(&section, dummy, nullptr);
}

py::list section_names(py::handle path) {
  std::string p = path_arg(path);
  ListPtr l;
  Outcome o;
  if (call_nogil([&] { return QLIBCFileEnumSection(p.c_str(), &l.p); }, &o) < 0) raise_error(o, p);
  return list_out(l.p);
}

py::object section_get(py::handle path, py::handle section, py::handle key) {
  std::string p = path_arg(path), s = text_arg(section, "section"), k = text_arg(key, "key"), buf;
  Outcome o;
  int rc = grow_get([&](char *b, int n) { return QUONFileSectionGet(p.c_str(), s.c_str(), k.c_str(), b, n); },
                    &buf, &o);
  if (rc > 0) return text_out(buf.data(), static_cast<size_t>(rc - 1));
  if (rc == 0) return py::none();
  raise_error(o, p);
}

int section_set(py::handle path, py::handle section, py::handle key, py::handle value) {
  std::string p = path_arg(path), s = text_arg(section, "section"), k = text_arg(key, "key"),
              v = text_arg(value, "value");
  Outcome o;
  int rc = call_nogil([&] { return QUONFileSectionSet(p.c_str(), s.c_str(), k.c_str(), v.c_str()); }, &o);
  if (rc < 0) {
    raise_write(o, p, refusal(&s, k, &v));
  }
  return rc;
}

int section_remove_key(py::handle path, py::handle section, py::handle key) {
  std::string p = path_arg(path), s = text_arg(section, "section"), k = text_arg(key, "key");
  Outcome o;
  int rc = call_nogil([&] { return QUONFileSectionRemoveKey(p.c_str(), s.c_str(), k.c_str()); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc;
}

// Edits of (section, key, value or None) in one rewrite, all or none.
int section_edit(py::handle path, py::handle edits) {
  std::string p = path_arg(path);
  std::vector<std::string> text;  // section, key, value per edit
  std::vector<bool> removes;
  for (py::handle e : py::iter(edits)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(e);
    std::string v;
    removes.push_back(!opt_text_arg(t[2], "value", &v));
    text.push_back(text_arg(t[0], "section"));
    text.push_back(text_arg(t[1], "key"));
    text.push_back(std::move(v));
  }
  const size_t n = removes.size();
  std::vector<const char *> sections(n), keys(n), values(n);
  for (size_t i = 0; i < n; ++i) {
    sections[i] = text[3 * i].c_str();
    keys[i] = text[3 * i + 1].c_str();
    values[i] = removes[i] ? nullptr : text[3 * i + 2].c_str();
  }
  Outcome o;
  int rc = call_nogil([&] {
    return QUONFileSectionEdit(p.c_str(), sections.data(), keys.data(), values.data(), static_cast<int>(n), 0);
  }, &o);
  if (rc < 0) raise_error(o, p);
  return rc;
}

py::object section_pairs(py::handle path, py::handle section) {
  std::string p = path_arg(path), s = text_arg(section, "section");
  ListPtr k, v;
  Outcome o;
  int rc = call_nogil([&] { return QUONFileSectionPairs(p.c_str(), s.c_str(), &k.p, &v.p); }, &o);
  if (rc < 0) {
    if (o.code == ERR_SECTION_NOT_FOUND) return py::none();
    raise_error(o, p);
  }
  py::list out;
  for (int i = 0; i < k.p->nItem; ++i)
    out.append(py::make_tuple(text_out(QLIBCSzListGet(k.p, i)), text_out(QLIBCSzListGet(v.p, i))));
  return out;
}

py::dict section_dict(py::handle path, py::handle section) {
  std::string p = path_arg(path), s = text_arg(section, "section");
  HashPtr h;
  Outcome o;
  if (call_nogil([&] { return QLIBCFileGetSection(p.c_str(), s.c_str(), &h.p); }, &o) < 0) raise_error(o, p);
  return hash_out(h.p);
}

bool section_replace(py::handle path, py::handle section, py::handle values, py::handle newName,
                     bool quoted, py::handle format) {
  std::string p = path_arg(path), s = text_arg(section, "section"), n, f;
  bool rename = opt_text_arg(newName, "new_name", &n);
  const char *fmt = pick_format(quoted, format, &f);
  HashPtr h;
  hash_in(h, values, "key or value");
  Outcome o;
  int rc = call_nogil(
      [&] { return QLIBCFileSetSection(p.c_str(), s.c_str(), rename ? n.c_str() : nullptr, h.p, fmt); }, &o);
  if (rc < 0) raise_write(o, p, table_refusal(rename ? n : s, values, fmt == nullptr));
  return rc == 1;
}

bool section_remove(py::handle path, py::handle section) {
  std::string p = path_arg(path), s = text_arg(section, "section");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileRemoveSection(p.c_str(), s.c_str()); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc == 1;
}

bool section_add(py::handle path, py::handle section, py::handle values, bool quoted, py::handle format) {
  std::string p = path_arg(path), s = text_arg(section, "section"), f;
  const char *fmt = pick_format(quoted, format, &f);
  HashPtr h;
  hash_in(h, values, "key or value");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileAddSectionAtomic(p.c_str(), s.c_str(), h.p, fmt); }, &o);
  if (rc < 0) raise_write(o, p, table_refusal(s, values, fmt == nullptr));
  return rc == 1;
}

py::object section_find_value(py::handle path, py::handle value) {
  std::string p = path_arg(path), v = text_arg(value, "value");
  std::vector<char> sec(4096), key(4096);
  Outcome o;
  int rc = call_nogil(
      [&] {
        return QLIBCFileGetSectionByValue(p.c_str(), v.c_str(), sec.data(), static_cast<int>(sec.size()),
                                          key.data(), static_cast<int>(key.size()));
      },
      &o);
  if (rc < 0) raise_error(o, p);
  if (rc == 0) return py::none();
  return py::make_tuple(text_out(sec.data()), text_out(key.data()));
}

py::object section_head(py::handle line) {
  std::string l = text_arg(line, "line");
  std::vector<char> out(l.size() + 1);
  if (QLIBCFileGetSectionName(l.data(), static_cast<int>(l.size()), out.data(), static_cast<int>(out.size())) != 1)
    return py::none();
  return text_out(out.data());
}

// ---- line files ----

py::list read_lines(py::handle path) {
  std::string p = path_arg(path);
  ListPtr l;
  Outcome o;
  if (call_nogil([&] { return QLIBCFileReadLines(p.c_str(), &l.p); }, &o) < 0) raise_error(o, p);
  return list_out(l.p);
}

py::object get_line(py::handle path, py::handle pattern, int flags) {
  std::string p = path_arg(path), pat = text_arg(pattern, "pattern"), buf;
  Outcome o;
  int rc = grow_get([&](char *b, int n) { return QLIBCFileGetLine(p.c_str(), pat.c_str(), b, n, flags); }, &buf, &o);
  if (rc > 0) return text_out(buf.data(), static_cast<size_t>(rc - 1));
  if (rc == 0) return py::none();
  raise_error(o, p);
}

std::string line_reason(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos ? "the line holds a line feed or carriage return"
                                                                : std::string();
}

bool add_line(py::handle path, py::handle text, py::handle pattern, int flags) {
  std::string p = path_arg(path), t = text_arg(text, "text"), pat;
  bool hasPat = opt_text_arg(pattern, "pattern", &pat);
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileAddLine(p.c_str(), hasPat ? pat.c_str() : nullptr, t.c_str(), flags); },
                      &o);
  if (rc < 0) raise_write(o, p, line_reason(t));
  return rc == 1;
}

bool set_line(py::handle path, py::handle pattern, py::handle text, int flags) {
  std::string p = path_arg(path), pat = text_arg(pattern, "pattern"), t;
  bool hasText = opt_text_arg(text, "text", &t);
  Outcome o;
  int rc = call_nogil(
      [&] { return QLIBCFileSetLine(p.c_str(), pat.c_str(), hasText ? t.c_str() : nullptr, flags); }, &o);
  if (rc < 0) raise_write(o, p, line_reason(t));
  return rc == 1;
}

bool comment_lines(py::handle path, py::handle text, bool uncomment) {
  std::string p = path_arg(path), t = text_arg(text, "text");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileLineComment(p.c_str(), t.c_str(), uncomment ? 1 : 0); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc == 1;
}

int replace_substring(py::handle path, py::handle sub, py::handle with) {
  std::string p = path_arg(path), s = text_arg(sub, "sub"), w = text_arg(with, "replacement");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileReplaceSubStr(p.c_str(), s.c_str(), w.c_str()); }, &o);
  if (rc < 0) raise_write(o, p, line_reason(w));
  return rc;
}

int remove_line(py::handle path, py::handle line) {
  std::string p = path_arg(path), l = text_arg(line, "line");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileRemoveLine(p.c_str(), l.c_str()); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc;
}

int replace_line(py::handle path, py::handle old, py::handle replacement, uint64_t count) {
  std::string p = path_arg(path), a = text_arg(old, "old"), b;
  bool hasNew = opt_text_arg(replacement, "new", &b);
  Outcome o;
  int rc = call_nogil(
      [&] { return QLIBCFileReplaceLine(p.c_str(), a.c_str(), hasNew ? b.c_str() : nullptr, count); }, &o);
  if (rc < 0) raise_write(o, p, line_reason(b));
  return rc;
}

int line_number(py::handle path, py::handle text) {
  std::string p = path_arg(path), t = text_arg(text, "text");
  Outcome o;
  int rc = call_nogil([&] { return QLIBCFileMatchLineNo(p.c_str(), t.c_str()); }, &o);
  if (rc < 0) raise_error(o, p);
  return rc;
}

bool line_matches(py::handle line, py::handle pattern, int flags) {
  std::string l = text_arg(line, "line"), pat = text_arg(pattern, "pattern");
  Outcome o;
  int rc = call([&] { return QLIBCILineMatch(l.c_str(), pat.c_str(), flags); }, &o);
  if (rc == 0 && o.code != ERR_NONE) raise_error(o);
  return rc == 1;
}

bool key_matches(py::handle line, py::handle key) {
  std::string l = text_arg(line, "line"), k = text_arg(key, "key");
  Outcome o;
  return call([&] { return QLIBCILineKeyMatch(l.data(), k.c_str()); }, &o) == 1;
}

bool fields_match(py::handle line, py::handle patterns, py::handle delim) {
  std::string l = text_arg(line, "line"), d = text_arg(delim, "delim");
  ListPtr pats;
  list_in(pats, patterns, "pattern");
  Outcome o;
  int rc = call([&] { return QLIBCFileMatch(l.c_str(), pats.p, d.c_str()); }, &o);
  if (rc < 0) raise_error(o);
  return rc == 1;
}

bool add_line_by_fields(py::handle path, py::handle patterns, py::handle text, bool after, py::handle delim) {
  std::string p = path_arg(path), t = text_arg(text, "text"), d = text_arg(delim, "delim");
  ListPtr pats;
  list_in(pats, patterns, "pattern");
  Outcome o;
  int rc = call_nogil(
      [&] { return QLIBCFileAddLineByKey(p.c_str(), pats.p, t.c_str(), after ? LINE_ADD_AFTER : 0, d.c_str()); }, &o);
  if (rc < 0) raise_write(o, p, line_reason(t.substr(0, t.size() && t.back() == '\n' ? t.size() - 1 : t.size())));
  return rc != 0 || o.code != ERR_KEY_NOT_FOUND;
}

int set_line_by_fields(py::handle path, py::handle patterns, py::handle text, py::handle delim) {
  std::string p = path_arg(path), t, d = text_arg(delim, "delim");
  bool hasText = opt_text_arg(text, "text", &t);
  ListPtr pats;
  list_in(pats, patterns, "pattern");
  Outcome o;
  int rc = call_nogil(
      [&] { return QLIBCFileSetLineByKey(p.c_str(), pats.p, hasText ? t.c_str() : nullptr, d.c_str()); }, &o);
  if (rc < 0) raise_write(o, p, line_reason(t.substr(0, t.size() && t.back() == '\n' ? t.size() - 1 : t.size())));
  return rc;
}

void strip_bom(py::handle path) {
  std::string p = path_arg(path);
  Outcome o;
  if (call_nogil([&] { return QLIBCFileUTF8BomStrip(p.c_str()); }, &o) < 0) raise_error(o, p);
}

// ---- locks ----

// The names of the calling thread's lock table: the lock file's name
// without its "lock_" prefix.
std::string lock_name(const QuonLockEntry &e) {
  const char *base = std::strrchr(e.szPath, '/');
  base = base != nullptr ? base + 1 : e.szPath;
  if (std::strncmp(base, "lock_", 5) == 0) base += 5;
  return base;
}

py::list lock_table() {
  py::list out;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e != nullptr && e->uBit != 0; ++e) {
    py::dict d;
    d["name"] = lock_name(*e);
    d["path"] = text_out(e->szPath);
    d["bit"] = e->uBit;
    d["count"] = e->nCount;
    d["shared"] = e->nCount > 0 ? py::object(py::bool_((e->uMode & QUON_LOCK_OP_MASK & QUON_LOCK_SH) != 0))
                                : py::object(py::none());
    out.append(d);
  }
  return out;
}

unsigned int lock_bits(py::handle names) {
  std::vector<std::string> wanted;
  if (PyUnicode_Check(names.ptr()) || PyBytes_Check(names.ptr())) {
    std::string all = text_arg(names, "names");
    size_t i = 0;
    while (i < all.size()) {
      size_t j = all.find_first_of(", \t", i);
      if (j == std::string::npos) j = all.size();
      if (j > i) wanted.push_back(all.substr(i, j - i));
      i = j + 1;
    }
  } else {
    for (py::handle n : py::iter(names)) wanted.push_back(text_arg(n, "lock name"));
  }
  if (wanted.empty()) throw py::value_error("no lock named");
  unsigned int bits = 0;
  for (const auto &w : wanted) {
    unsigned int bit = 0;
    for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e != nullptr && e->uBit != 0; ++e)
      if (lock_name(*e) == w || ("lock_" + lock_name(*e)) == w) bit = e->uBit;
    if (bit == 0) throw py::value_error("unknown lock name: " + w);
    bits |= bit;
  }
  return bits;
}

// Every lock waits the same way: the library's own retries with the GIL
// released, in slices of at most 100 ms with signals checked between them,
// so a wait without a limit still ends on Ctrl-C and other threads run.
template <class Attempt> void wait_for_lock(Attempt attempt, py::handle timeout, std::string_view subject) {
  double limit = timeout.is_none() ? -1.0 : timeout.cast<double>();
  if (!timeout.is_none() && !(limit >= 0)) throw py::value_error("timeout must not be negative");
  double deadline = monotonic() + limit;
  for (;;) {
    double left = deadline - monotonic();
    int slice = 100;
    if (limit >= 0) slice = left <= 0 ? 0 : left < 0.1 ? static_cast<int>(left * 1000.0 + 0.5) : 100;
    Outcome o;
    if (call_nogil([&] { return attempt(slice); }, &o)) return;
    if (o.code != ERR_LOCK_FAILED) raise_error(o, subject);
    if (limit >= 0 && deadline - monotonic() <= 0) {
      if (o.sys == 0) o.sys = EWOULDBLOCK;
      raise_error(o, subject);
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (slice == 0) sleep_interruptible(0.001);
  }
}

void named_lock_acquire(unsigned int bits, bool shared, py::handle timeout) {
  unsigned int op = shared ? QUON_LOCK_SH_NB : QUON_LOCK_EX_NB;
  wait_for_lock([&](int ms) { return QUONFileLockMs(bits | op, ms) == 0; }, timeout, {});
}

void named_lock_release(unsigned int bits) {
  Outcome o;
  if (call([&] { return QLIBCFileUnlock(bits); }, &o) < 0) raise_error(o);
}

int file_lock_acquire(py::handle path, bool shared, py::handle timeout) {
  std::string p = path_arg(path);
  int fd = -1;
  int op = shared ? QUON_LOCK_SH : QUON_LOCK_EX;
  wait_for_lock([&](int ms) { return QUONFileLockPath(p.c_str(), op, ms, &fd) == 0; }, timeout, p);
  return fd;
}

bool file_lock_try(py::handle path, bool shared, int *fd) {
  std::string p = path_arg(path);
  Outcome o;
  if (call_nogil([&] { return QLIBCFileLockByFile(p.c_str(), shared ? 0 : 1, fd); }, &o) == 1) return true;
  if (o.code != ERR_LOCK_FAILED) raise_error(o, p);
  return false;
}

void file_lock_release(int fd) {
  Outcome o;
  if (call([&] { return QLIBCFileUnlockByFile(fd); }, &o) != 1) raise_error(o);
}

void fd_lock(int fd, int op, py::handle timeout) {
  if (op == QUON_LOCK_UN) {
    Outcome o;
    if (call([&] { return QUONFileLockFd(fd, op, 0); }, &o) < 0) raise_error(o);
    return;
  }
  wait_for_lock([&](int ms) { return QUONFileLockFd(fd, op, ms) == 0; }, timeout, {});
}

// ---- file-system helpers ----

py::tuple stat_out(const QuonExtStat &st) {
  auto ns = [](const timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  return py::make_tuple(st.stStat.st_mode, st.stStat.st_ino, st.stStat.st_dev, st.stStat.st_nlink,
                        st.stStat.st_uid, st.stStat.st_gid, st.stStat.st_size, ns(st.stStat.st_atim),
                        ns(st.stStat.st_mtim), ns(st.stStat.st_ctim), ns(st.tsCrTime), st.uAttr);
}

py::tuple ext_stat(py::handle path, bool caseless, bool follow) {
  std::string p = path_arg(path);
  QuonExtStat st{};
  unsigned int req = QUONST_STAT | QUONST_ATTR | QUONST_CRTIME;
  Outcome o;
  int rc = call_nogil(
      [&] {
        if (caseless)
          return follow ? QLIBCFileCaselessStat(p.c_str(), req, &st) : QLIBCFileCaselessLStat(p.c_str(), req, &st);
        return follow ? QLIBCFileStat(p.c_str(), req, &st) : QLIBCFileLStat(p.c_str(), req, &st);
      },
      &o);
  if (rc < 0) raise_error(o, p);
  return stat_out(st);
}

py::tuple ext_fstat(int fd) {
  QuonExtStat st{};
  Outcome o;
  if (call_nogil([&] { return QLIBCFileFStat(fd, QUONST_STAT | QUONST_ATTR | QUONST_CRTIME, &st); }, &o) < 0)
    raise_error(o);
  return stat_out(st);
}

long long creation_time(py::handle path, bool caseless) {
  std::string p = path_arg(path);
  timespec ts{};
  Outcome o;
  if (call_nogil([&] { return QLIBCFileCreateTimeGet(p.c_str(), nullptr, caseless ? 1 : 0, &ts); }, &o) < 0)
    raise_error(o, p);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void set_times(py::handle path, py::handle atimeNs, py::handle mtimeNs, py::handle crtimeNs, bool follow) {
  std::string p = path_arg(path);
  timespec t[3]{};
  unsigned int flags = follow ? 0u : static_cast<unsigned int>(QUON_UTIME_NOFOLLOW);
  auto put = [](py::handle h, timespec *ts) {
    long long v = h.cast<long long>();
    ts->tv_sec = static_cast<time_t>(v / 1000000000LL);
    ts->tv_nsec = static_cast<long>(v % 1000000000LL);
  };
  if (!atimeNs.is_none() || !mtimeNs.is_none()) {
    if (atimeNs.is_none() || mtimeNs.is_none()) throw py::value_error("atime_ns and mtime_ns go together");
    put(atimeNs, &t[0]);
    put(mtimeNs, &t[1]);
    flags |= QUON_UTIME_ATIME_MTIME;
  }
  if (!crtimeNs.is_none()) {
    put(crtimeNs, &t[2]);
    flags |= QUON_UTIME_CRTIME;
  }
  if ((flags & (QUON_UTIME_ATIME_MTIME | QUON_UTIME_CRTIME)) == 0) throw py::value_error("no time given");
  Outcome o;
  if (call_nogil([&] { return QLIBCFileUTime(p.c_str(), flags, t); }, &o) < 0) raise_error(o, p);
}

py::list listdir(py::handle path, py::handle pattern, int flags, bool dirs, bool files) {
  std::string p = path_arg(path), pat;
  bool hasPat = opt_text_arg(pattern, "pattern", &pat);
  if (dirs && !files) flags |= ENUM_DIR_DIRECTORIES;
  if (files && !dirs) flags |= ENUM_DIR_FILES;
  if (!dirs && !files) return py::list();
  ListPtr l;
  Outcome o;
  if (call_nogil([&] { return QLIBCFileEnumDir(p.c_str(), hasPat ? pat.c_str() : nullptr, &l.p, flags); }, &o) < 0)
    raise_error(o, p);
  return list_out(l.p);
}

}  // namespace

void register_files(py::module_ &m) {
  using py::arg;
  m.def("get", &get_value, arg("path"), arg("key"), arg("default") = py::none(), py::kw_only(),
        arg("last") = false,
        "Value of KEY in the key=value file PATH (the first line holding it; last=True: the last),\n"
        "or DEFAULT when no line gives it a value.");
  m.def("set", &set_value, arg("path"), arg("key"), arg("value"), py::kw_only(), arg("quoted") = false,
        arg("format") = py::none(),
        "Set KEY to VALUE in PATH through a whole-file rewrite (created if missing).\n"
        "quoted=True writes key=\"value\", so blanks at the ends and the empty value read back;\n"
        "format is a pair format with two %s. Raises ValueError for a pair that would not read back.");
  m.def("append", &append_key, arg("path"), arg("key"), arg("value"), py::kw_only(), arg("quoted") = false,
        arg("format") = py::none(), "Append the pair unless a line holds KEY already; False when it does.");
  m.def("remove", &remove_key, arg("path"), arg("key"), "Remove every line of KEY; the number of lines removed.");
  m.def("check", &check_value, arg("path"), arg("key"), arg("expected"), arg("if_missing") = false,
        "True when KEY's value equals EXPECTED ignoring ASCII case (IF_MISSING when KEY has no value).");
  m.def("pairs", &pairs, arg("path"), "Every key=value pair of PATH as a dict (a later line wins).");
  m.def("pairs_by", &pairs_by, arg("path"), arg("keys") = py::none(), arg("delim") = "=",
        "Pairs cut at DELIM; with KEYS only those, each from its first line.");
  m.def("keys", &keys, arg("path"),
        "The keys get() returns a value for, each once, in the order of their first line.");
  m.def("key_state", &key_state, arg("path"), arg("key"), py::kw_only(), arg("last") = false,
        "What KEY's deciding line holds: \"value\", \"no value\" (\"key=\"), \"no equals\" (a bare word),\n"
        "or None when no line has the key.");
  m.def("set_many", &set_many, arg("path"), arg("values"), arg("remove") = py::tuple(), py::kw_only(),
        arg("quoted") = false, arg("format") = py::none(),
        "Set every pair of VALUES and drop the keys in REMOVE in one rewrite, all or nothing.\n"
        "The number of lines replaced, dropped and appended.");
  m.def("write_pairs", &write_pairs, arg("path"), arg("values"), py::kw_only(), arg("quoted") = false,
        arg("format") = py::none(),
        "Write VALUES as the whole of PATH, in place (the file keeps its inode; not atomic).");

  m.def("_section_names", &section_names, arg("path"));
  m.def("_section_get", &section_get, arg("path"), arg("section"), arg("key"));
  m.def("_section_set", &section_set, arg("path"), arg("section"), arg("key"), arg("value"));
  m.def("_section_remove_key", &section_remove_key, arg("path"), arg("section"), arg("key"));
  m.def("_section_edit", &section_edit, arg("path"), arg("edits"));
  m.def("_section_pairs", &section_pairs, arg("path"), arg("section"));
  m.def("_section_dict", &section_dict, arg("path"), arg("section"));
  m.def("_section_replace", &section_replace, arg("path"), arg("section"), arg("values"), arg("new_name"),
        arg("quoted"), arg("format"));
  m.def("_section_remove", &section_remove, arg("path"), arg("section"));
  m.def("_section_add", &section_add, arg("path"), arg("section"), arg("values"), arg("quoted"), arg("format"));
  m.def("_section_find_value", &section_find_value, arg("path"), arg("value"));
  m.def("_edit_reason", [](py::handle section, py::handle key, py::handle value) {
    std::string s = text_arg(section, "section"), k = text_arg(key, "key"), v;
    bool hasValue = opt_text_arg(value, "value", &v);
    return refusal(&s, k, hasValue ? &v : nullptr);
  }, arg("section"), arg("key"), arg("value"));
  m.def("section_head", &section_head, arg("line"),
        "The section name of a head line such as \"[global]\", or None when LINE is no head.");

  m.def("read_lines", &read_lines, arg("path"), "Every line of PATH, line feeds kept.");
  m.def("get_line", &get_line, arg("path"), arg("pattern"), arg("flags") = 0,
        "The first line matching PATTERN (flags: MATCH_*), without its line feed, or None.");
  m.def("add_line", &add_line, arg("path"), arg("text"), arg("pattern") = py::none(), arg("flags") = 0,
        "Insert TEXT as a line before the first line matching PATTERN (ADD_AFTER: after it;\n"
        "no pattern: at the start, or with ADD_AFTER at the end). False when nothing matched.");
  m.def("set_line", &set_line, arg("path"), arg("pattern"), arg("text"), arg("flags") = 0,
        "Replace the first line matching PATTERN by TEXT (None deletes it). False when nothing matched.");
  m.def("comment_lines", &comment_lines, arg("path"), arg("text"), arg("uncomment") = false,
        "Comment out (or uncomment) every line containing TEXT. False when no line changed.");
  m.def("replace_substring", &replace_substring, arg("path"), arg("sub"), arg("replacement"),
        "Replace every occurrence of SUB in PATH; the number replaced.");
  m.def("remove_line", &remove_line, arg("path"), arg("line"), "Remove every line equal to LINE; the number removed.");
  m.def("replace_line", &replace_line, arg("path"), arg("old"), arg("new"), arg("count") = UINT64_MAX,
        "Replace the first COUNT lines equal to OLD by NEW (None deletes); count=0 only counts them.");
  m.def("line_number", &line_number, arg("path"), arg("text"), "Number (from 1) of the first line equal to TEXT, 0 if none.");
  m.def("line_matches", &line_matches, arg("line"), arg("pattern"), arg("flags") = 0,
        "True when LINE matches PATTERN under flags (MATCH_PREFIX, MATCH_SUFFIX, MATCH_CASELESS).");
  m.def("key_matches", &key_matches, arg("line"), arg("key"), "True when LINE holds KEY under the key rule.");
  m.def("fields_match", &fields_match, arg("line"), arg("patterns"), arg("delim") = " ",
        "True when LINE's fields cut at DELIM match PATTERNS one by one (\"\" matches any field).");
  m.def("add_line_by_fields", &add_line_by_fields, arg("path"), arg("patterns"), arg("text"), py::kw_only(),
        arg("after") = false, arg("delim") = " ",
        "Insert TEXT before (after=True: after) the first line whose fields match PATTERNS.");
  m.def("set_line_by_fields", &set_line_by_fields, arg("path"), arg("patterns"), arg("text"), arg("delim") = " ",
        "Replace every line whose fields match PATTERNS by TEXT (appended when none matches).");
  m.def("strip_bom", &strip_bom, arg("path"), "Remove a UTF-8 byte-order mark at the start of PATH.");

  m.def("lock_table", &lock_table, "The calling thread's named-lock table as a list of dicts.");
  m.def("_lock_bits", &lock_bits, arg("names"));
  m.def("_named_lock_acquire", &named_lock_acquire, arg("bits"), arg("shared"), arg("timeout"));
  m.def("_named_lock_release", &named_lock_release, arg("bits"));
  m.def("_file_lock_acquire", &file_lock_acquire, arg("path"), arg("shared"), arg("timeout"));
  m.def("_file_lock_try", [](py::handle path, bool shared) -> py::object {
    int fd = -1;
    return file_lock_try(path, shared, &fd) ? py::object(py::int_(fd)) : py::object(py::none());
  }, arg("path"), arg("shared"));
  m.def("_file_lock_release", &file_lock_release, arg("fd"));
  m.def("_fd_lock", &fd_lock, arg("fd"), arg("op"), arg("timeout"));
  m.attr("_LOCK_SH") = QUON_LOCK_SH;
  m.attr("_LOCK_EX") = QUON_LOCK_EX;
  m.attr("_LOCK_UN") = QUON_LOCK_UN;
  m.def("ensure_lock_files", [] {
    Outcome o;
    if (call_nogil([] { return QLIBCILockCheckDir(); }, &o) < 0) raise_error(o, QUON_LOCK_DIR);
  }, "Create the named locks' files that are missing under the lock directory.");
  m.def("log_lock_holders", [](py::handle names) {
    unsigned int bits = lock_bits(names);
    Outcome o;
    if (call_nogil([&] { return QLIBCFileLockInfoDump(bits); }, &o) < 0) raise_error(o, "/proc/locks");
  }, arg("names"), "Log (syslog) which programs hold the named locks.");

  m.def("exists", [](py::handle path) { std::string p = path_arg(path); return QLIBCFileExist(p.c_str()) == 1; },
        arg("path"), "True when PATH (links followed) is an existing regular file.");
  m.def("touch", [](py::handle path) {
    std::string p = path_arg(path);
    Outcome o;
    if (call_nogil([&] { return QLIBCFileTouch(p.c_str()); }, &o) < 0) raise_error(o, p);
  }, arg("path"), "Create PATH empty unless it is a regular file already.");
  m.def("is_dir", [](py::handle path) {
    std::string p = path_arg(path);
    Outcome o;
    int rc = call_nogil([&] { return QLIBCFileCheckDir(p.c_str()); }, &o);
    if (rc == 0 && o.code != ERR_NONE) raise_error(o, p);
    return rc == 1;
  }, arg("path"), "True when the absolute PATH names a directory; False when it is missing or another file.");
  m.def("listdir", &listdir, arg("path"), arg("pattern") = py::none(), arg("flags") = 0, py::kw_only(),
        arg("dirs") = true, arg("files") = true,
        "Names of the directories and regular files in PATH (directory order), optionally matching\n"
        "PATTERN under flags (MATCH_PREFIX, MATCH_SUFFIX, MATCH_CASELESS).");
  m.def("_stat", &ext_stat, arg("path"), arg("caseless"), arg("follow"));
  m.def("_fstat", &ext_fstat, arg("fd"));
  m.def("creation_time", &creation_time, arg("path"), py::kw_only(), arg("caseless") = false,
        "Creation time of PATH in nanoseconds (the earliest of its other times where none is kept).");
  m.def("set_times", &set_times, arg("path"), py::kw_only(), arg("atime_ns") = py::none(),
        arg("mtime_ns") = py::none(), arg("crtime_ns") = py::none(), arg("follow") = true,
        "Set PATH's access and modification times and/or its creation time (nanoseconds).");
  m.def("temp_name", [](py::handle prefix) {
    std::string p = text_arg(prefix, "prefix");
    std::vector<char> out(p.size() + 64);
    Outcome o;
    if (call([&] { return QLIBCFileITmpName(p.c_str(), out.data(), static_cast<int>(out.size())); }, &o) < 0)
      raise_error(o);
    return text_out(out.data());
  }, arg("prefix"), "PREFIX followed by \"<pid>-<n>\": a name unique among running processes (no file made).");
  m.def("check_format", [](py::handle fmt) {
    std::string f = text_arg(fmt, "format");
    Outcome o;
    return call([&] { return QLIBCIFileCheckFormat(f.c_str()); }, &o) == 1;
  }, arg("format"), "True when FORMAT may write pairs (\"%s\", '=', \"%s\", a line feed).");
  m.def("log_append", [](py::handle path, py::handle message) {
    std::string p = path_arg(path), msg = text_arg(message, "message");
    Outcome o;
    if (call_nogil([&] { return QLIBCErrLogSet(p.c_str(), msg.c_str()); }, &o) < 0) raise_error(o, p);
  }, arg("path"), arg("message"), "Append MESSAGE and a line feed to PATH, then flush, sync and close it.");
}

}  // namespace qpy
