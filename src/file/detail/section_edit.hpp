// Format-keeping edits of sectioned files: one key's line changes, every
// other byte of the file stays as it was.
//
// The edits work on the file's text in memory and write the new text to a
// sink (the rewrite's temporary file, or memory for tests and fuzzing), so
// the file is read once and what is planned is exactly what is written.
//
// What the edits see in a text (the section syntax of section_syntax.hpp and
// the pair rule of kv_syntax.hpp):
// - a section's body runs from its head to the next line whose first byte is
//   '[' (a head or not), where the section readers stop too; the empty name
//   stands for the lines before the first such line;
// - only the first section of a name counts, as for the readers;
// - a line whose first byte after blanks is '#' or ';' is a comment, a line
//   holding '=' with a non-empty trimmed key before it is a pair, and of two
//   pairs with one key the later decides, as for the readers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

namespace quon::section {

// A byte buffer that grows with malloc and reports allocation failure.
class Bytes {
 public:
  Bytes() noexcept = default;
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  ~Bytes();
  bool append(std::string_view bytes) noexcept;
  void clear() noexcept { size_ = 0; }
  std::string_view view() const noexcept { return {data_ != nullptr ? data_ : "", size_}; }
  // NUL-terminated (the terminator not counted); nullptr only before the
  // first successful append.
  const char *c_str() const noexcept { return data_; }

 private:
  char *data_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

// Reads a whole stream. 0, ERR_READ_FAILED or ERR_OUT_OF_MEMORY.
int read_all(std::FILE *f, Bytes &out) noexcept;
// Reads a whole file (a directory refused): read_all's outcomes, or
// ERR_OPEN_FAILED.
int read_file(const char *path, Bytes &out) noexcept;

// Where an edit writes the new text.
class Sink {
 public:
  virtual bool put(std::string_view bytes) noexcept = 0;

 protected:
  ~Sink() = default;
};

class BytesSink final : public Sink {
 public:
  explicit BytesSink(Bytes &b) noexcept : b_(b) {}
  bool put(std::string_view bytes) noexcept override { return b_.append(bytes); }

 private:
  Bytes &b_;
};

// A line edit's rewrite, started (LineEdit::start) when the first byte is
// written; start_code() holds the start's outcome.
template <class Edit>
class StartOnWrite final : public Sink {
 public:
  explicit StartOnWrite(Edit &edit) noexcept : edit_(edit) {}
  bool put(std::string_view bytes) noexcept override {
    return start() == 0 && edit_.out().put(bytes);
  }
  // Starts the rewrite unless a write did (an edit may write nothing: the
  // new file is then empty). Its outcome.
  int start() noexcept {
    if (!started_) {
      started_ = true;
      startCode_ = edit_.start();
    }
    return startCode_;
  }
  int start_code() const noexcept { return startCode_; }

 private:
  Edit &edit_;
  bool started_ = false;
  int startCode_ = 0;
};

// One line as the edits see it.
struct Line {
  enum class Kind { Head, Bracket, Comment, Pair, Blank, Other };
  std::string_view raw;  // the line as in the file, line end included
  Kind kind = Kind::Other;
  std::string_view name;        // Head: the section name
  std::string_view key, value;  // Pair: as the readers return them
};
Line classify(std::string_view raw) noexcept;

// The lines of a text, in order.
class Lines {
 public:
  explicit Lines(std::string_view text) noexcept : rest_(text) {}
  bool next(Line &line) noexcept;

 private:
  std::string_view rest_;
};

// The section an edit works on. By default the empty name stands for the
// lines before the first line beginning with '['; with `leading` false it
// names the section headed "[]", as for the original section calls.
struct Section {
  std::string_view name;
  bool leading;
  Section(std::string_view n) noexcept : name(n), leading(n.empty()) {}  // NOLINT: implicit
  Section(std::string_view n, bool lead) noexcept : name(n), leading(lead && n.empty()) {}
  Section(const char *n) noexcept : Section(std::string_view(n)) {}  // NOLINT: implicit
};

// What setting a key did.
enum SetResult { kReplaced = 1, kAdded = 2, kCreated = 3 };

struct SetOutcome {
  int code = 0;           // 0, ERR_BAD_PARAMETER, or kSinkFailed
  int result = 0;         // a SetResult
  bool changed = false;   // false: the text would come out byte for byte as it was
};
inline constexpr int kSinkFailed = -2;

// Sets key to value in the section: the deciding line of the key keeps
// everything but its value (indentation, spacing around '=', the quotes if
// the old value had them, trailing blanks, its line end) and its earlier
// lines in the section go, so no reader finds another value; a missing key is
// added after the section's last pair (right after its head when it has
// none; at the start of the text for the empty name) in the style of the
// section's last pair, or the file's first one; a missing section is added at
// the end. A value is quoted where its bare form would not read back.
// The caller has checked section, key and value against the writers' rule.
SetOutcome set_value(std::string_view text, Section section, std::string_view key,
                     std::string_view value, Sink &out) noexcept;

// The writers' rule for one pair of a section (kv_syntax.hpp).
bool writable(Section section, std::string_view key, std::string_view value) noexcept;

// set_value on a file through the whole-file rewrite: the file is read
// whole, `admit` (may be NULL) may refuse its text with an outcome, and the
// rewrite starts only when something changes. A missing file is created
// when createMissing says so, else ERR_OPEN_FAILED; with quotaCode a
// disk-quota failure is ERR_QUOTA_EXCEEDED (FileRewrite). An outcome (or what
// admit returned); *done holds the SetResult and, after a rewrite,
// FileRewrite::dir_sync_errno.
struct FileSet {
  int result = 0;
  int dirSyncErrno = 0;
};
int set_in_file(const char *path, bool createMissing, Section section,
                std::string_view key, std::string_view value,
                int (*admit)(std::string_view text, Section section),
                FileSet *done, bool quotaCode = false) noexcept;

// A whole-file edit: reads the old text (empty for a new file) and writes the
// new one to out; the outcome says whether anything changed.
using TextEdit = SetOutcome (*)(void *ctx, std::string_view text, bool isNew, Sink &out);
// Runs edit on a file through the whole-file rewrite, which starts only when
// the edit writes. A missing file is created when createMissing says so,
// else ERR_OPEN_FAILED; quotaCode as for set_in_file. An outcome; *result
// gets the edit's result.
int edit_in_file(const char *path, bool createMissing, TextEdit edit, void *ctx, int *result,
                 int *dirSyncErrno, bool quotaCode = false) noexcept;

// Sets key to value in a key/value file (the key rule of the value
// look-up): the key's first line keeps everything but its value, its later
// lines go, a missing key is appended. quote prefers double quotes.
SetOutcome set_kv_value(std::string_view text, std::string_view key, std::string_view value,
                        bool quote, Sink &out) noexcept;

// Drops a section's own lines: its head and its body, comments and blank
// lines included. ERR_SECTION_NOT_FOUND when the text has no such section
// (for the empty name: no lines before the first head).
SetOutcome remove_section(std::string_view text, Section section, Sink *out) noexcept;

// Drops every line of the key (the key rule of the value look-up); result:
// the lines dropped (nothing written when 0).
SetOutcome remove_kv_key(std::string_view text, std::string_view key, Sink *out) noexcept;

// Many edits of one file in one rewrite, all or none.
struct PairEdit {
  Section section;
  std::string_view key, value;
  bool remove = false;     // drop the section instead (remove_section)
  bool removeKey = false;  // drop the key's pair lines in the section (remove_key), or with
                           // kEditKeyValue every line of the key (remove_kv_key)
};
inline constexpr unsigned kEditExisting = 0x1;  // a missing file, section or key is refused
inline constexpr unsigned kEditKeepBom = 0x2;   // a leading byte-order mark stays outside the text
inline constexpr unsigned kEditQuoted = 0x4;    // key/value: prefer quoted values
inline constexpr unsigned kEditKeyValue = 0x8;  // set_kv_value instead of set_value
// An outcome: ERR_OPEN_FAILED, ERR_SECTION_NOT_FOUND, ERR_KEY_NOT_FOUND
// (kEditExisting), ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or the rewrite's;
// done->result is the number of edits that changed the text (a removal
// counts the lines of a key or the sections it dropped).
int edit_pairs_in_file(const char *path, const PairEdit *edits, size_t count, unsigned flags,
                       FileSet *done) noexcept;

struct RemoveOutcome {
  int code = 0;  // 0 or kSinkFailed
  bool sectionFound = false;
  int removed = 0;  // lines removed; nothing is written when 0
};
// Drops every pair line of the key in the section's body, writing the new
// text to out when there is one and some line goes.
RemoveOutcome remove_key(std::string_view text, Section section, std::string_view key,
                         Sink *out) noexcept;

// The value the readers return for the key, if the section holds it.
struct Lookup {
  bool sectionFound = false;
  std::optional<std::string_view> value;
};
Lookup get_value(std::string_view text, Section section, std::string_view key) noexcept;

// Calls each(key, value) for every key of the section in file order, once,
// at its first line, with the value of its last line. False when a call
// returned false or memory ran out (*outOfMemory tells which).
using PairFn = bool (*)(void *ctx, std::string_view key, std::string_view value);
bool for_each_pair(std::string_view text, Section section, PairFn each, void *ctx,
                   bool *sectionFound, bool *outOfMemory) noexcept;

}  // namespace quon::section
