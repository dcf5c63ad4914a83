#include <quoncore/file.h>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_set_section_value");

namespace {
bool count_pair(void *ctx, std::string_view, std::string_view) {
  ++*static_cast<int *>(ctx);
  return true;
}
// A missing section is not created, nor is one without pairs extended.
int admit(std::string_view text, quon::section::Section section) {
  int pairs = 0;
  bool found = false, oom = false;
  quon::section::for_each_pair(text, section, count_pair, &pairs, &found, &oom);
  if (oom) return ERR_OUT_OF_MEMORY;
  if (!found) return ERR_SECTION_NOT_FOUND;
  // The section is there, but no key of it is: nothing to set a value in.
  return pairs == 0 ? ERR_KEY_NOT_FOUND : 0;
}
}  // namespace

// Only the key's line changes (the format-keeping edit of QUONFileSectionSet):
// every other byte of the file, the other pairs' quotes and order included,
// stays as it was.
extern "C" QUON_API int QLIBCFileSetSectionValue(const char *szFile, const char *szSection,
                                                 const char *szKey, const char *szValue) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(((void *)0) != szSection, -1);
  QUON_CHECK_ARG(((void *)0) != szKey, -1);
  QUON_CHECK_ARG(NULL != szValue, -1);
  QUON_REQUIRE(quon::section::writable(szSection, szKey, szValue), -1);
  quon::section::FileSet done;
  // The empty name is the section headed "[]", as for the section reader.
  const quon::section::Section section(szSection, /*leading=*/false);
  // A full quota is told apart, as the section rewrite engine tells it.
  if (int e = quon::section::set_in_file(szFile, false, section, szKey, szValue, admit, &done,
                                         /*quotaCode=*/true))
    QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szFile);
  return 0;
}
