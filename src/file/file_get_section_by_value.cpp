/*
 * Searches the sections of a file for a key whose value equals szValue, ignoring case, and reports
 * the names of both. The section names are listed first; then each section is loaded in turn into
 * one reused hash and its keys are walked until a hit, so the file is opened again for each
 * section tried.
 */
#include <quoncore/container.h>
#include <quoncore/file.h>
#include <quoncore/str.h>

#include <strings.h>

#include "internal/container_ptr.hpp"
#include "internal/error.hpp"

QUON_UNIT("file_get_section_by_value");

extern "C" QUON_API int QLIBCFileGetSectionByValue(const char *szFile, const char *szValue,
                                                   char *szSection, int cbSection, char *szKey,
                                                   int cbKey) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(NULL != szValue, -1);
  quon::UniqueList sections(QLIBCSzListAlloc(1024));
  quon::UniqueList keys(QLIBCSzListAlloc(1024));
  quon::UniqueHash table(QLIBCSzHashAlloc(1024));
  if (!sections || !keys || !table) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // A failed listing and a file without sections both give 0.
  if (QLIBCFileEnumSection(szFile, sections.addr()) <= 0) return 0;
  // Either name is optional: a null buffer or a size below 1 skips its copy.
  const bool wantSection = szSection != nullptr && cbSection > 0;
  const bool wantKey = szKey != nullptr && cbKey >= 1;
  for (int s = 0; s < sections->nItem; ++s) {
    const char *name = sections->pszItem[s];
    // The table is shared by all rounds; pairs left from the last section would be reported under
    // this one's name.
    QLIBCHashRemoveAll(table.get());
    if (QLIBCFileGetSection(szFile, name, table.addr()) <= 0) continue;
    QLIBCSzListRemoveAll(keys.get());
    if (QLIBCSzHashEnumKey(table.get(), keys.addr()) < 0) continue;
    for (int k = 0; k < keys->nItem; ++k) {
      const char *key = keys->pszItem[k];
      const char *value = QLIBCSzHashGetValue(table.get(), key);
      // An empty value is never a hit, even when szValue is empty too.
      if (value == nullptr || *value == '\0' || ::strcasecmp(value, szValue) != 0) continue;
      // A hit whose names do not fit the caller's buffers is passed over.
      if (wantSection &&
          QLIBCStrSnprintf(szSection, static_cast<size_t>(cbSection), "%s", name) < 0)
        continue;
      if (!wantKey) return 1;
      if (QLIBCStrSnprintf(szKey, static_cast<size_t>(cbKey), "%s", key) >= 0) return 1;
    }
  }
  return 0;
}
