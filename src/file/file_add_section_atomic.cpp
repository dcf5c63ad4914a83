#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/section_syntax.hpp"
#include "file/detail/section_writer.hpp"

QUON_UNIT("file_add_section_atomic");

extern "C" QUON_API int QLIBCFileAddSectionAtomic(const char *szFile, const char *szSection,
                                                  const SzHash *pHash, const char *szFormat) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(((void *)0) != szSection, -1);
  QUON_CHECK_ARG(NULL != pHash, -1);

  // Like every other rewrite, the new file keeps the old one's owner, group
  // and mode; a missing file counts as empty and gets a new file's mode.
  quon::LineEdit edit(szFile, quon::OpenFor::Reading, quon::NewFile::in_place());
  const std::string_view name(szSection);
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    const std::string_view raw = line.raw();
    if (quon::section::head_matches(raw.data(), raw.size(), name)) return quon::kStopEdit;
    out.put(raw);
    return 0;
  });
  if (e == quon::kStopEdit) return 0;  // the section is there: file untouched
  if (e != 0) QUON_FAIL_WITH(e, -1);
  // A new or empty file begins with an empty line, as the in-place append
  // writes it.
  quon::FileRewrite &out = edit.out();
  if (!out.wrote_anything() || !out.at_line_start()) out.put("\n");
  if (int e = quon::put_section(out, szSection, pHash, szFormat)) QUON_FAIL_WITH(e, -1);
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
