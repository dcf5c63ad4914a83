#include <quoncore/ext.h>

#include <cstdlib>
#include <new>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_merge");

namespace {
namespace sec = quon::section;

// The fragment's pairs as edits, in its order: pairs before its first head
// go to the lines before the file's first head. Comments and blank lines
// are skipped; any other line is refused.
int parse(std::string_view text, quon::MallocPtr<sec::PairEdit> *out, size_t *count) noexcept {
  size_t n = 0;
  sec::Line line;
  for (sec::Lines lines(text); lines.next(line);)
    if (line.kind == sec::Line::Kind::Pair) ++n;
  quon::MallocPtr<sec::PairEdit> edits(static_cast<sec::PairEdit *>(std::calloc(n == 0 ? 1 : n, sizeof(sec::PairEdit))));
  if (!edits) return ERR_OUT_OF_MEMORY;
  sec::Section section("");
  size_t i = 0;
  for (sec::Lines lines(text); lines.next(line);) {
    switch (line.kind) {
      case sec::Line::Kind::Head:
        if (quon::kv::has_line_break(line.name)) return ERR_BAD_PARAMETER;
        section = sec::Section(line.name, false);
        break;
      case sec::Line::Kind::Pair:
        if (!sec::writable(section, line.key, line.value)) return ERR_BAD_PARAMETER;
        new (&edits.get()[i++]) sec::PairEdit{section, line.key, line.value};
        break;
      case sec::Line::Kind::Comment:
      case sec::Line::Kind::Blank:
        break;
      default:
        return ERR_BAD_PARAMETER;
    }
  }
  *out = std::move(edits);
  *count = n;
  return 0;
}
}  // namespace

extern "C" QUON_API int QUONFileSectionMerge(const char *szPath, const char *pFragment, size_t cbFragment,
                                             unsigned int fFlags) {
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && (pFragment != nullptr || cbFragment == 0) && sec::edit_flags(fFlags, &flags),
               -1);
  const std::string_view text(pFragment != nullptr ? pFragment : "", cbFragment);
  QUON_REQUIRE(text.find('\0') == std::string_view::npos, -1);
  quon::MallocPtr<sec::PairEdit> edits;
  size_t n = 0;
  if (int e = parse(text, &edits, &n)) QUON_FAIL_WITH(e, -1);
  sec::FileSet done;
  if (int e = sec::edit_pairs_in_file(szPath, edits.get(), n, flags, &done)) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
