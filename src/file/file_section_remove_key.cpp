/*
 * Removes a key from a section in two passes over the same loaded text. The first runs remove_key
 * without a sink, only to learn whether there is anything to remove; the second writes what
 * remains through the edit, which is then committed.
 */
#include <quoncore/ext.h>

#include "file/detail/line_edit.hpp"
#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_remove_key");

extern "C" QUON_API int QUONFileSectionRemoveKey(const char *szPath, const char *szSection,
                                                 const char *szKey) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && szKey != nullptr, -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  if (int e = edit.open()) QUON_FAIL_WITH(e, -1);
  quon::section::Bytes text;
  if (int e = quon::section::read_all(edit.source(), text)) QUON_FAIL_WITH(e, -1);
  // Looked at first, so a key that is not there leaves the file untouched.
  auto r = quon::section::remove_key(text.view(), szSection, szKey, nullptr);
  // Leaves before any output is started. The code tells a missing key from a missing section.
  if (r.removed == 0) {
    QUON_SET_ERR(r.sectionFound ? ERR_KEY_NOT_FOUND : ERR_SECTION_NOT_FOUND);
    return 0;
  }
  quon::section::StartOnWrite<quon::LineEdit> sink(edit);
  r = quon::section::remove_key(text.view(), szSection, szKey, &sink);
  // Needed when the removed line was the whole file, since the second pass then writes nothing.
  if (int e = sink.start()) QUON_FAIL_WITH(e, -1);  // also when nothing is left
  if (r.code != 0) QUON_FAIL_WITH(edit.out().error(), -1);
  QUON_COMMIT_EDIT(edit, -1);
  return r.removed;
}
