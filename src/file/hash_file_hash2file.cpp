#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cstdio>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/pair_format.hpp"
#include "file/detail/section_writer.hpp"

QUON_UNIT("hash_file_hash2file");

extern "C" QUON_API int QLIBCFileHash2File(FILE *pStream, const char *szSection,
                                           const SzHash *pHash, const char *szFormat) {
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  // Refused before anything is written: the caller's file stays as it was.
  QUON_REQUIRE(quon::pair_format_is_valid(format), -1);
  QUON_REQUIRE(pStream != nullptr, -1);
  // Only what its readers give back: the section readers with a head, the
  // pair readers without one.
  if (int e = szSection != nullptr ? quon::check_section(szSection, pHash, format)
                                   : quon::check_pairs(pHash, format, quon::kv::Reader::Pair))
    QUON_FAIL_WITH(e, -1);
  if (szSection != nullptr && std::fprintf(pStream, "[%s]\n", szSection) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  // The format was checked above: two "%s" at most, nothing else.
  if (pHash != nullptr && !quon::each_pair(*pHash, [&](const char *key, const char *value) {
        return std::fprintf(pStream, format, key, value) >= 0;
      })) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}
