/*
 * Reads and edits section and key/value text held in memory. Text is cut into classified lines,
 * and a Scope tells whether a line belongs to the wanted section. Sets and removals walk the text
 * twice, first to decide what changes, then to copy the remaining lines unaltered to a sink. The
 * file-level functions read the whole file, pass its text to an edit callback and commit if it
 * reports a change. Lines are views into the text, which must outlive them, and the second walk
 * recognises a line by its address.
 */
#include "file/detail/section_edit.hpp"

#include <quoncore/common.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file/detail/line_edit.hpp"
#include "file/detail/section_syntax.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/raii.hpp"

namespace quon::section {

Bytes::~Bytes() { std::free(data_); }

// Keeps size_ below cap_, so there is room for the NUL written after the content. The first call
// allocates even for empty input. 300 bytes into an empty buffer double the capacity from 256 to
// 512.
bool Bytes::append(std::string_view bytes) noexcept {
  if (bytes.size() >= cap_ - size_ || data_ == nullptr) {
    // With the total held to SIZE_MAX / 2, the doubling below reaches a sufficient capacity before
    // it can wrap to 0.
    if (bytes.size() > SIZE_MAX / 2 - size_) return false;
    size_t cap = cap_ < 256 ? 256 : cap_;
    while (cap - size_ <= bytes.size()) cap *= 2;
    char *p = static_cast<char *>(std::realloc(data_, cap));
    // A failed realloc leaves the old block valid, so data_ is replaced after the check and the
    // content so far survives.
    if (p == nullptr) return false;
    data_ = p;
    cap_ = cap;
  }
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  data_[size_] = '\0';
  return true;
}

int read_all(std::FILE *f, Bytes &out) noexcept {
  char chunk[16384];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    if (!out.append({chunk, n})) return ERR_OUT_OF_MEMORY;
  // fread returns 0 at the end of the file and on an error alike; without this test a broken read
  // would pass for a short file.
  if (std::ferror(f)) return ERR_READ_FAILED;
  return out.append({}) ? 0 : ERR_OUT_OF_MEMORY;  // an empty file still gets its terminator
}

int read_file(const char *path, Bytes &out) noexcept {
  UniqueFile f = open_for_reading(path);
  return f ? read_all(f.get(), out) : ERR_OPEN_FAILED;
}

namespace {

// Where a line lies relative to the wanted section.
enum class Place { Outside, Head, Body };

// Follows one section through the lines of a text, which step must be given in order and once
// each. A leading section has no head and starts inside its body. After is final, so a second
// section of the same name counts as outside. A new walk needs a new Scope.
class Scope {
 public:
  explicit Scope(Section section) noexcept
      : name_(section.name), state_(section.leading ? State::In : State::Before) {}
  Place step(const Line &line) noexcept;
  // True from the start for a leading section, even if its body is empty.
  bool found() const noexcept { return state_ != State::Before; }

 private:
  enum class State { Before, In, After };
  std::string_view name_;
  State state_;
};

// The line as a C string sees it: the readers stop at a NUL byte.
std::string_view c_text(std::string_view raw) noexcept {
  return {raw.data(), ::strnlen(raw.data(), raw.size())};
}

bool has_eol(std::string_view raw) noexcept { return !raw.empty() && raw.back() == '\n'; }
bool ends_crlf(std::string_view raw) noexcept {
  return raw.size() >= 2 && raw[raw.size() - 2] == '\r' && raw.back() == '\n';
}

// A pair line's layout: indentation, blanks before and after the '=', where
// its value starts and ends in the raw line (the value's trailing blanks and
// the line end stay outside), and whether the value stands in quotes.
struct Layout {
  std::string_view indent, before, after;
  size_t valueBegin = 0, valueEnd = 0;
  bool quoted = false;
};

// Takes a line that holds an '=' before any NUL; eq is not checked. For two blanks, then a = "b",
// a blank and a line end, indent is two blanks, before and after are one blank each, valueBegin is
// 6, valueEnd is 9 and quoted is true.
Layout layout_of(std::string_view raw) noexcept {
  Layout l;
  const std::string_view text = c_text(raw);
  size_t i = 0;
  while (i < text.size() && kv::is_blank(text[i])) ++i;
  l.indent = text.substr(0, i);
  const size_t eq = text.find('=');
  size_t b = eq;
  while (b > i && kv::is_blank(text[b - 1])) --b;
  l.before = text.substr(b, eq - b);
  size_t v = eq + 1;
  while (v < text.size() && kv::is_blank(text[v])) ++v;
  l.after = text.substr(eq + 1, v - eq - 1);
  l.valueBegin = v;
  // The end is measured in the raw line, not in the text up to a NUL, so bytes behind a NUL are
  // replaced along with the old value. The quotes below are judged on the text a reader sees.
  size_t e = raw.size();
  while (e > v && kv::is_space(raw[e - 1])) --e;
  l.valueEnd = e;
  size_t te = text.size();
  while (te > v && kv::is_space(text[te - 1])) --te;
  l.quoted = te - v >= 2 && text[v] == '"' && text[te - 1] == '"';
  return l;
}

// Whether a rendered line reads back as key and value to a reader.
using ReadsBack = bool (*)(std::string_view line, std::string_view key, std::string_view value);
// Classifying the finished line catches a key or value that would turn it into a head or a
// comment, or come back altered.
bool section_reads_back(std::string_view line, std::string_view key, std::string_view value) {
  const Line l = classify(line);
  return l.kind == Line::Kind::Pair && l.key == key && l.value == value;
}
bool kv_reads_back(std::string_view line, std::string_view key, std::string_view value) {
  const std::string_view text = c_text(line);
  if (kv::looks_like_comment(text) || !kv::key_matches(text, key)) return false;
  auto v = kv::value_of(text);
  return v && *v == value;
}

// A line that reads back as key and value, in the preferred form (bare or
// quoted) if that one does, else in the other.
bool render(Bytes &line, std::string_view head, std::string_view value, std::string_view tail,
            std::string_view key, bool quotedFirst, bool *outOfMemory,
            ReadsBack readsBack = section_reads_back) noexcept {
  // With quotedFirst true the first attempt has quotes and the second none; with false it is the
  // other way round. If neither reads back the result is false with *outOfMemory untouched, which
  // callers report as a bad parameter.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool quoted = (attempt == 0) == quotedFirst;
    line.clear();
    if (!line.append(head) || (quoted && !line.append("\"")) || !line.append(value) ||
        (quoted && !line.append("\"")) || !line.append(tail)) {
      *outOfMemory = true;
      return false;
    }
    if (readsBack(line.view(), key, value)) return true;
  }
  return false;
}

// Whether sections are kept apart by blank lines: yes unless some head other
// than the first line follows a line that is not blank.
struct FileShape {
  bool crlf = false, crlfKnown = false;
  bool compact = false;
  bool any = false, seenHead = false;
  Line last, firstPair;
  bool haveFirstPair = false;
  // Has to see the lines in order, since last must still be the preceding line when a head
  // arrives. The first line with a line end settles the style for the whole file.
  void see(const Line &line) noexcept {
    if (!crlfKnown && has_eol(line.raw)) {
      crlf = ends_crlf(line.raw);
      crlfKnown = true;
    }
    // Lines before the first head (a comment at the top) say nothing about
    // how sections are kept apart.
    if (line.kind == Line::Kind::Head) {
      if (seenHead && last.kind != Line::Kind::Blank) compact = true;
      seenHead = true;
    }
    if (line.kind == Line::Kind::Pair && !haveFirstPair) {
      firstPair = line;
      haveFirstPair = true;
    }
    last = line;
    any = true;
  }
  std::string_view eol() const noexcept { return crlf ? "\r\n" : "\n"; }
};

Place Scope::step(const Line &line) noexcept {
  switch (state_) {
    case State::Before:
      if (line.kind == Line::Kind::Head && line.name == name_) {
        state_ = State::In;
        return Place::Head;
      }
      return Place::Outside;
    // Lines yields no empty view, so raw[0] exists. A second head of the wanted name ends the body
    // too.
    case State::In:
      // The readers end a body at any line beginning with '[', a head or not.
      if (line.raw[0] == '[') {
        state_ = State::After;
        return Place::Outside;
      }
      return Place::Body;
    case State::After:
      break;
  }
  return Place::Outside;
}

}  // namespace

// A '[' in the first column makes the line a head or a Bracket, even if an '=' follows. The name,
// key and value are found without changing raw, which keeps its line end.
Line classify(std::string_view raw) noexcept {
  Line l;
  l.raw = raw;
  if (!raw.empty() && raw[0] == '[') {
    if (auto name = head_name(raw.data(), raw.size())) {
      l.kind = Line::Kind::Head;
      l.name = *name;
    } else {
      l.kind = Line::Kind::Bracket;
    }
    return l;
  }
  const std::string_view text = c_text(raw);
  // Tested before the pair, so a commented-out pair is not taken for a live one.
  if (kv::looks_like_comment(text)) {
    l.kind = Line::Kind::Comment;
  } else if (auto p = kv::pair_view(text)) {
    l.kind = Line::Kind::Pair;
    l.key = p->key;
    l.value = p->value;
  } else {
    l.kind = text.find_first_not_of(" \t\r\n") == std::string_view::npos ? Line::Kind::Blank
                                                                          : Line::Kind::Other;
  }
  return l;
}

// The line end stays with its line, so the raw parts joined together give the text again. Text
// ending in a line feed yields no empty last line, and a last line without one is returned as it
// is.
bool Lines::next(Line &line) noexcept {
  if (rest_.empty()) return false;
  const size_t nl = rest_.find('\n');
  const size_t len = nl == std::string_view::npos ? rest_.size() : nl + 1;
  line = classify(rest_.substr(0, len));
  rest_.remove_prefix(len);
  return true;
}

// The first walk finds the key's last line, the place for a new one and the file's style. The
// result is kReplaced if the key was there, kAdded if just its section was, and kCreated if
// neither was. The new line is rendered before anything is put, so a refusal or an unchanged text
// leaves the sink untouched.
SetOutcome set_value(std::string_view text, Section section, std::string_view key,
                     std::string_view value, Sink &out) noexcept {
  SetOutcome res;
  Scope scope(section);
  FileShape shape;
  Line head, lastPair, target;
  bool haveHead = false, haveLastPair = false, haveTarget = false;
  int keyLines = 0;
  auto is_key_line = [&](Place place, const Line &l) {
    return place == Place::Body && l.kind == Line::Kind::Pair && l.key == key;
  };
  Line line;
  for (Lines lines(text); lines.next(line);) {
    const Place place = scope.step(line);
    if (place == Place::Head) {
      head = line;
      haveHead = true;
    } else if (place == Place::Body && line.kind == Line::Kind::Pair) {
      lastPair = line;
      haveLastPair = true;
      if (is_key_line(place, line)) {
        target = line;  // the last line of the key decides
        haveTarget = true;
        ++keyLines;
      }
    }
    shape.see(line);
  }

  Bytes newLine;
  bool oom = false;
  // Where the new line goes: after `after`, or at the start of the text.
  const Line *after = nullptr;
  bool atStart = false;
  std::string_view eol = shape.eol();
  if (haveTarget) {
    const Layout l = layout_of(target.raw);
    // What surrounds the value is kept: "a = 1" with a trailing blank and a CRLF, set to 2,
    // changes in the digit alone.
    if (!render(newLine, target.raw.substr(0, l.valueBegin), value, target.raw.substr(l.valueEnd),
                key, l.quoted, &oom)) {
      res.code = oom ? ERR_OUT_OF_MEMORY : ERR_BAD_PARAMETER;
      return res;
    }
    res.result = kReplaced;
    // With several lines of the key the text is rewritten even if the last already has this value,
    // because the earlier ones must go.
    if (newLine.view() == target.raw && keyLines == 1) return res;  // nothing to change
  } else {
    // In the style of the section's last pair, else of the file's first.
    const Line *model = haveLastPair ? &lastPair : shape.haveFirstPair ? &shape.firstPair : nullptr;
    // Without a model the layout stays empty and the line becomes a bare key=value.
    Layout l;
    if (model != nullptr) l = layout_of(model->raw);
    if (scope.found()) {
      res.result = kAdded;
      if (haveLastPair)
        after = &lastPair;
      else if (haveHead)
        after = &head;
      else
        atStart = true;
      // The neighbouring line's end wins over the file's, so a file with mixed line ends stays
      // consistent locally. A neighbour without a line end leaves the file's style in force.
      if (after != nullptr && has_eol(after->raw)) eol = ends_crlf(after->raw) ? "\r\n" : "\n";
    } else {
      res.result = kCreated;
    }
    Bytes lead;
    if (!lead.append(l.indent) || !lead.append(key) || !lead.append(l.before) ||
        !lead.append("=") || !lead.append(l.after)) {
      res.code = ERR_OUT_OF_MEMORY;
      return res;
    }
    if (!render(newLine, lead.view(), value, eol, key, l.quoted, &oom)) {
      res.code = oom ? ERR_OUT_OF_MEMORY : ERR_BAD_PARAMETER;
      return res;
    }
  }

  res.changed = true;
  bool ok = !atStart || out.put(newLine.view());
  // The key's earlier lines in the section go: a reader taking the first
  // line of a key then agrees with one taking the last.
  Scope again(section);
  for (Lines lines(text); ok && lines.next(line);) {
    const Place place = again.step(line);
    // Lines are compared by address because two lines can hold the same bytes. This must precede
    // the duplicate test, which the target would also meet.
    if (haveTarget && line.raw.data() == target.raw.data()) {
      ok = out.put(newLine.view());
      continue;
    }
    if (keyLines > 1 && is_key_line(place, line)) continue;
    // If the line before the new one ends the file without a line feed, it gets one first: "[s]"
    // with a=1 added becomes "[s]\na=1\n".
    ok = out.put(line.raw);
    if (ok && after != nullptr && line.raw.data() == after->raw.data())
      ok = (has_eol(line.raw) || out.put(eol)) && out.put(newLine.view());
  }
  // Completes an unfinished last line, then adds a blank line unless the file is compact or
  // already ends in one. "[a]\nx=1" with y=2 set in b becomes "[a]\nx=1\n\n[b]\ny=2\n". An empty
  // file gets no blank line at the top.
  if (ok && res.result == kCreated) {
    if (shape.any && !has_eol(shape.last.raw)) ok = out.put(eol);
    if (ok && shape.any && !shape.compact && shape.last.kind != Line::Kind::Blank) ok = out.put(eol);
    ok = ok && out.put("[") && out.put(section.name) && out.put("]") && out.put(eol) &&
         out.put(newLine.view());
  }
  if (!ok) res.code = kSinkFailed;
  return res;
}

// A line break in the name or the value would split the written line, and its rest would be read
// as a line of its own.
bool writable(Section section, std::string_view key, std::string_view value) noexcept {
  return !kv::has_line_break(section.name) && kv::key_is_writable(key, kv::Reader::SectionBody) &&
         !kv::has_line_break(value);
}

// *result is set once the edit has succeeded but before the commit, so a failed commit leaves it
// filled in. An edit that fails leaves it alone.
int edit_in_file(const char *path, bool createMissing, TextEdit edit, void *ctx, int *result,
                 int *dirSyncErrno, bool quotaCode) noexcept {
  LineEdit le(path, OpenFor::Reading, createMissing ? NewFile::in_place() : NewFile::refused(), quotaCode);
  if (int e = le.open()) return e;
  Bytes text;
  // A new file has nothing to read; the edit gets empty text and isNew set.
  if (!le.is_new())
    if (int e = read_all(le.source(), text)) return e;
  // The rewrite starts with the first byte written: an edit that changes
  // nothing needs no temporary file at all.
  StartOnWrite<LineEdit> sink(le);
  const SetOutcome r = edit(ctx, text.view(), le.is_new(), sink);
  // The edit reports a rewrite that could not start as a plain sink failure, so the start code is
  // looked at first to return the real cause.
  if (sink.start_code() != 0) return sink.start_code();
  if (r.code == kSinkFailed) return le.out().error();
  if (r.code != 0) return r.code;
  *result = r.result;
  if (!r.changed) return 0;
  const int e = le.commit();
  *dirSyncErrno = le.dir_sync_errno();
  return e;
}

namespace {
// Carries the arguments of set_in_file through the ctx pointer. admit may be null; otherwise it
// sees the text before the edit, and a nonzero return becomes the outcome with nothing written.
struct OneSet {
  Section section;
  std::string_view key, value;
  int (*admit)(std::string_view text, Section section);
};
SetOutcome one_set(void *ctx, std::string_view text, bool, Sink &out) noexcept {
  auto *p = static_cast<OneSet *>(ctx);
  if (p->admit != nullptr)
    if (int e = p->admit(text, p->section)) {
      SetOutcome r;
      r.code = e;
      return r;
    }
  return set_value(text, p->section, p->key, p->value, out);
}
}  // namespace

int set_in_file(const char *path, bool createMissing, Section section,
                std::string_view key, std::string_view value,
                int (*admit)(std::string_view text, Section section),
                FileSet *done, bool quotaCode) noexcept {
  OneSet p{section, key, value, admit};
  return edit_in_file(path, createMissing, one_set, &p, &done->result, &done->dirSyncErrno, quotaCode);
}

// Works on the whole file without regard to sections. Unlike set_value, it rewrites the key's
// first line and drops the later ones. A key that is missing goes at the end as kAdded.
SetOutcome set_kv_value(std::string_view text, std::string_view key, std::string_view value,
                        bool quote, Sink &out) noexcept {
  SetOutcome res;
  FileShape shape;
  Line target;
  bool haveTarget = false;
  int matches = 0;
  Line line;
  for (Lines lines(text); lines.next(line);) {
    // Matched on the text rather than on the line's kind, so a line with the key but no '=' is
    // found as well.
    if (kv::key_matches(c_text(line.raw), key)) {
      if (!haveTarget) target = line;
      haveTarget = true;
      ++matches;
    }
    shape.see(line);
  }
  Bytes newLine;
  bool oom = false;
  const std::string_view eol = shape.eol();
  if (haveTarget) {
    // The first line of the key keeps everything but its value; a line
    // without '=' becomes a plain pair with the line's end.
    const std::string_view ctext = c_text(target.raw);
    const auto kp = kv::key_piece(ctext);
    std::string_view head, tail;
    bool quoted = quote;
    // Declared out here because head may become a view into it and is used after the branch.
    Bytes plain;
    if (kp && kp->rest != nullptr) {
      size_t v = static_cast<size_t>(kp->rest - ctext.data());
      while (v < ctext.size() && kv::is_blank(ctext[v])) ++v;
      size_t e = target.raw.size();
      while (e > v && kv::is_space(target.raw[e - 1])) --e;
      size_t te = ctext.size();
      while (te > v && kv::is_space(ctext[te - 1])) --te;
      // Quotes already in the file are kept as the preferred form even if the caller did not ask
      // for them.
      quoted = quoted || (te - v >= 2 && ctext[v] == '"' && ctext[te - 1] == '"');
      head = target.raw.substr(0, v);
      tail = target.raw.substr(e);
    } else {
      if (!plain.append(key) || !plain.append("=")) {
        res.code = ERR_OUT_OF_MEMORY;
        return res;
      }
      head = plain.view();
      tail = has_eol(target.raw) ? (ends_crlf(target.raw) ? "\r\n" : "\n") : "";
    }
    if (!render(newLine, head, value, tail, key, quoted, &oom, kv_reads_back)) {
      res.code = oom ? ERR_OUT_OF_MEMORY : ERR_BAD_PARAMETER;
      return res;
    }
    res.result = kReplaced;
    if (matches == 1 && newLine.view() == target.raw) return res;  // nothing to change
  } else {
    Bytes head;
    if (!head.append(key) || !head.append("=")) {
      res.code = ERR_OUT_OF_MEMORY;
      return res;
    }
    if (!render(newLine, head.view(), value, eol, key, quote, &oom, kv_reads_back)) {
      res.code = oom ? ERR_OUT_OF_MEMORY : ERR_BAD_PARAMETER;
      return res;
    }
    res.result = kAdded;
  }
  res.changed = true;
  bool ok = true;
  for (Lines lines(text); ok && lines.next(line);) {
    // The target matches the key too, so it has to be recognised before the test that drops the
    // key's other lines.
    if (haveTarget && line.raw.data() == target.raw.data()) {
      ok = out.put(newLine.view());
      // The replaced line lacked a line end only if it was the last line.
    } else if (haveTarget && kv::key_matches(c_text(line.raw), key)) {
      continue;  // later lines of the key go: every reader sees the new value
    } else {
      ok = out.put(line.raw);
    }
  }
  if (ok && !haveTarget) {
    // Without this the new pair would run into an unfinished last line: "a=1" plus b=2 becomes
    // "a=1\nb=2\n".
    if (shape.any && !has_eol(shape.last.raw)) ok = out.put(eol);
    ok = ok && out.put(newLine.view());
  }
  if (!ok) res.code = kSinkFailed;
  return res;
}

// With a null sink it reports whether there is something to remove and writes nothing.
SetOutcome remove_section(std::string_view text, Section section, Sink *out) noexcept {
  SetOutcome res;
  // The section's own lines: its head and its body, except a tail that
  // begins with a blank line after the body's last other line and holds only
  // blank and comment lines (the space before the next section, and comments
  // that speak of it).
  Scope scope(section);
  Line line;
  // Start of the tail to keep, null while there is none. After a=1, a blank line and a comment,
  // the tail starts at the blank line; a further pair sets it back to null. A comment directly
  // below a=1 goes with the section.
  const char *keepFrom = nullptr;
  bool any = false;
  for (Lines lines(text); lines.next(line);) {
    const Place place = scope.step(line);
    if (place == Place::Outside) continue;
    any = true;
    if (place == Place::Head || (line.kind != Line::Kind::Blank && line.kind != Line::Kind::Comment)) {
      keepFrom = nullptr;
    } else if (line.kind == Line::Kind::Blank && keepFrom == nullptr) {
      keepFrom = line.raw.data();
    }
  }
  // A leading section counts as found from the start, so any decides whether it has lines at all.
  if (!scope.found() || !any) {
    res.code = ERR_SECTION_NOT_FOUND;
    return res;
  }
  res.changed = true;
  res.result = 1;
  if (out == nullptr) return res;
  Scope again(section);
  bool keeping = false;
  for (Lines lines(text); lines.next(line);) {
    if (line.raw.data() == keepFrom) keeping = true;
    // step stands first because it must run for every line, even when keeping already settles the
    // answer.
    if ((again.step(line) == Place::Outside || keeping) && !out->put(line.raw)) {
      res.code = kSinkFailed;
      break;
    }
  }
  return res;
}

// The result is the number of lines of the key. None is not an error: the code stays 0 and nothing
// is put. With a null sink it counts and leaves changed false.
SetOutcome remove_kv_key(std::string_view text, std::string_view key, Sink *out) noexcept {
  SetOutcome res;
  Line line;
  for (Lines lines(text); lines.next(line);)
    if (kv::key_matches(c_text(line.raw), key)) ++res.result;
  if (res.result == 0 || out == nullptr) return res;
  res.changed = true;
  for (Lines lines(text); lines.next(line);)
    if (!kv::key_matches(c_text(line.raw), key) && !out->put(line.raw)) {
      res.code = kSinkFailed;
      break;
    }
  return res;
}

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Text edits one after another in memory, the last one into the sink.
struct Batch {
  const PairEdit *edits;
  size_t count;
  unsigned flags;
};

// Applies the edits in order, each to the text the previous one left. The sink is not touched
// until all have succeeded, so one failing edit means that none reaches the file.
SetOutcome run_batch(void *ctx, std::string_view text, bool isNew, Sink &out) noexcept {
  const auto *b = static_cast<const Batch *>(ctx);
  SetOutcome res;
  if (isNew && (b->flags & kEditExisting) != 0) {
    res.code = ERR_OPEN_FAILED;
    return res;
  }
  std::string_view bom;
  // Split off so that a head or key on the first line is recognised behind the mark, and put back
  // in front when the text is written.
  if ((b->flags & kEditKeepBom) != 0 && text.substr(0, 3) == kBom) {
    bom = kBom;
    text.remove_prefix(3);
  }
  // The buffers take turns: an edit reads from one and writes into the other, as its input must
  // stay intact while it writes. The first edit reads the file's text and fills bufs[0].
  Bytes bufs[2];
  int cur = -1;  // which buffer holds the text so far; -1: the file's own
  int changed = 0;
  for (size_t i = 0; i < b->count; ++i) {
    const PairEdit &e = b->edits[i];
    Bytes &next = bufs[cur == 0 ? 1 : 0];
    next.clear();
    BytesSink sink(next);
    const std::string_view now = cur < 0 ? text : bufs[cur].view();
    SetOutcome r;
    if (e.remove) {
      r = remove_section(now, e.section, &sink);
    } else if (e.removeKey && (b->flags & kEditKeyValue) != 0) {
      r = remove_kv_key(now, e.key, &sink);  // result: the lines dropped
    } else if (e.removeKey) {
      const RemoveOutcome ro = remove_key(now, e.section, e.key, &sink);
      r.code = ro.code;
      // remove_key counts lines and names no result, so one is derived for the check of
      // kEditExisting.
      r.changed = ro.removed > 0;
      // As a set would have found it, for the refusal of a missing key below.
      r.result = ro.removed > 0 ? kReplaced : ro.sectionFound ? kAdded : kCreated;
    } else if ((b->flags & kEditKeyValue) != 0) {
      r = set_kv_value(now, e.key, e.value, (b->flags & kEditQuoted) != 0, sink);
    } else {
      r = set_value(now, e.section, e.key, e.value, sink);
    }
    // This sink is memory, so its failure means no memory. Passed on as kSinkFailed, it would make
    // edit_in_file ask the file's writer for an error it does not have.
    if (r.code == kSinkFailed) r.code = ERR_OUT_OF_MEMORY;
    const bool kvRemoval = e.removeKey && (b->flags & kEditKeyValue) != 0;
    // Section removals are left out because remove_section reports a missing section itself;
    // removing an absent key from a key/value file is accepted even here.
    if (r.code == 0 && (b->flags & kEditExisting) != 0 && !e.remove && !kvRemoval && r.result != kReplaced)
      r.code = r.result == kCreated ? ERR_SECTION_NOT_FOUND : ERR_KEY_NOT_FOUND;
    if (r.code != 0) return r;
    // An edit without effect may have left its buffer empty, so cur stays on the text before it
    // and the buffer is cleared for the next edit.
    if (r.changed) {
      cur = cur == 0 ? 1 : 0;
      // A removal counts what it removed (lines of a key, a section).
      changed += e.remove || kvRemoval ? r.result : 1;
    }
  }
  res.result = changed;
  // Nothing changed, so no byte is put and edit_in_file leaves the file alone. Past this point cur
  // is 0 or 1, since a count above 0 comes from an edit that switched buffers.
  if (changed == 0) return res;
  res.changed = true;
  if ((!bom.empty() && !out.put(bom)) || !out.put(bufs[cur].view())) res.code = kSinkFailed;
  return res;
}
}  // namespace

int edit_pairs_in_file(const char *path, const PairEdit *edits, size_t count, unsigned flags,
                       FileSet *done) noexcept {
  Batch b{edits, count, flags};
  return edit_in_file(path, (flags & kEditExisting) == 0, run_batch, &b, &done->result,
                      &done->dirSyncErrno);
}

// Removes all lines of the key in the section, or just counts them if the sink is null. No match
// is not an error; sectionFound tells a missing key from a missing section.
RemoveOutcome remove_key(std::string_view text, Section section, std::string_view key,
                         Sink *out) noexcept {
  RemoveOutcome res;
  // Advances the scope as a side effect, so it must be called once for each line, in order.
  auto goes = [&](Scope &scope, const Line &line) {
    return scope.step(line) == Place::Body && line.kind == Line::Kind::Pair && line.key == key;
  };
  Scope scope(section);
  Line line;
  for (Lines lines(text); lines.next(line);)
    if (goes(scope, line)) ++res.removed;
  res.sectionFound = scope.found();
  if (res.removed == 0 || out == nullptr) return res;
  Scope again(section);
  for (Lines lines(text); lines.next(line);)
    if (!goes(again, line) && !out->put(line.raw)) {
      res.code = kSinkFailed;
      break;
    }
  return res;
}

// Walks the body to its end because the last line of a key decides, as in set_value. The value is
// a view into text.
Lookup get_value(std::string_view text, Section section, std::string_view key) noexcept {
  Lookup res;
  Scope scope(section);
  Line line;
  for (Lines lines(text); lines.next(line);) {
    const Place place = scope.step(line);
    if (place == Place::Body && line.kind == Line::Kind::Pair && line.key == key)
      res.value = line.value;
    else if (place == Place::Outside && scope.found())
      break;  // past the body
  }
  res.sectionFound = scope.found();
  return res;
}

namespace {

// The pairs of a body, with an index from key to its first pair.
struct PairTable {
  struct Entry {
    std::string_view key, value;
    // Equal to the entry's own index for a key's first line. That entry also holds the key's
    // latest value.
    size_t first;  // index of the key's first entry
  };
  MallocPtr<Entry> entries;
  size_t count = 0, cap = 0;
  // Indexes rather than pointers, so they stay right when entries moves as it grows.
  MallocPtr<size_t> slots;  // entry index + 1; 0 empty
  size_t nslots = 0;

  static uint64_t hash(std::string_view s) noexcept {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
  }
  // The size starts at 64 and doubles, which keeps it a power of two, so masking with n - 1 picks
  // a slot. Repeated lines of a key are not entered, leaving one slot per key.
  bool grow_slots() noexcept {
    const size_t n = nslots == 0 ? 64 : nslots * 2;
    MallocPtr<size_t> s(static_cast<size_t *>(std::calloc(n, sizeof(size_t))));
    if (!s) return false;
    for (size_t i = 0; i < count; ++i) {
      if (entries.get()[i].first != i) continue;
      size_t j = hash(entries.get()[i].key) & (n - 1);
      while (s.get()[j] != 0) j = (j + 1) & (n - 1);
      s.get()[j] = i + 1;
    }
    slots = std::move(s);
    nslots = n;
    return true;
  }
  bool add(std::string_view key, std::string_view value) noexcept {
    if (count == cap) {
      const size_t n = cap == 0 ? 32 : cap * 2;
      auto *p = static_cast<Entry *>(std::realloc(entries.get(), n * sizeof(Entry)));
      if (p == nullptr) return false;
      // realloc has already freed or reused the old block, so ownership is given up without
      // freeing it. On failure above, entries still owns the old one.
      entries.release();
      entries.reset(p);
      cap = n;
    }
    // Keeps at least half the slots empty, so the probing loops meet a 0 and end. The 33rd entry
    // gives 66 > 64 and grows the table to 128.
    if ((count + 1) * 2 > nslots && !grow_slots()) return false;
    size_t j = hash(key) & (nslots - 1);
    while (slots.get()[j] != 0) {
      Entry &e = entries.get()[slots.get()[j] - 1];
      if (e.key == key) {
        // For a=1, b=2, a=3 entry 0 becomes a=3 and entry 2 points back to it, so for_each_pair
        // reports a=3 and then b=2.
        e.value = value;  // the later line decides
        entries.get()[count++] = Entry{key, value, slots.get()[j] - 1};
        return true;
      }
      j = (j + 1) & (nslots - 1);
    }
    slots.get()[j] = count + 1;
    entries.get()[count] = Entry{key, value, count};
    ++count;
    return true;
  }
};

}  // namespace

// Collects the whole body before the first call, so a key is reported once, in the order of first
// appearance and with its last value. False means that each stopped the walk or that memory ran
// out; *outOfMemory tells which, and in the latter case each was not called.
bool for_each_pair(std::string_view text, Section section, PairFn each, void *ctx,
                   bool *sectionFound, bool *outOfMemory) noexcept {
  *outOfMemory = false;
  PairTable table;
  Scope scope(section);
  Line line;
  for (Lines lines(text); lines.next(line);) {
    const Place place = scope.step(line);
    if (place == Place::Body && line.kind == Line::Kind::Pair) {
      if (!table.add(line.key, line.value)) {
        *outOfMemory = true;
        *sectionFound = scope.found();
        return false;
      }
    } else if (place == Place::Outside && scope.found()) {
      break;
    }
  }
  *sectionFound = scope.found();
  for (size_t i = 0; i < table.count; ++i) {
    const auto &e = table.entries.get()[i];
    if (e.first == i && !each(ctx, e.key, e.value)) return false;
  }
  return true;
}

}  // namespace quon::section
