/*
 * Replaces the sections of a name with the pairs of a table.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"

QUON_UNIT("file_set_section");

extern "C" QUON_API int QLIBCFileSetSection(const char *szPath, const char *szSection,
                                            const char *szNewSection, const SzHash *pHash,
                                            const char *szFormat) {
  QUON_REQUIRE(pHash != nullptr, -1);
  // Flag 1 asks for replacement; a null szNewSection keeps szSection as the heading.
  return QLIBCIFileModifySection(szPath, szSection, szNewSection, pHash, 1, szFormat);
}
