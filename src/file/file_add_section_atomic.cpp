#include <quoncore/container.h>
#include <quoncore/file.h>


#include "internal/error.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/section_syntax.hpp"

QUON_UNIT("file_add_section_atomic");

extern "C" QUON_API int QLIBCFileAddSectionAtomic(const char *szFile, const char *szSection,
                                                  const SzHash *pHash, const char *szFormat) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(((void *)0) != szSection, -1);
  QUON_CHECK_ARG(NULL != pHash, -1);

  // Like every other rewrite, the new file keeps the old one's owner, group
  // and mode; a missing file counts as empty and gets a new file's mode.
  quon::FileRewrite rw(szFile);
  quon::UniqueFile src;
  if (int e = rw.start_or_new(src)) QUON_FAIL_WITH(e, -1);

  if (src) {
    const std::string_view name(szSection);
    quon::LineReader reader(src.get());
    while (reader.next()) {
      const std::string_view raw = reader.raw();
      if (quon::section::head_matches(raw.data(), raw.size(), name)) return 0;  // file untouched
      if (!rw.put(raw)) break;
    }
    if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
    if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  }
  // A new or empty file begins with an empty line, as the in-place append
  // writes it.
  if (!rw.wrote_anything() || !rw.at_line_start()) rw.put("\n");
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (QLIBCFileHash2File(rw.stream(), szSection, pHash, szFormat) != 0) return -1;
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
