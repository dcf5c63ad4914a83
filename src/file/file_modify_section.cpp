#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/section_syntax.hpp"

QUON_UNIT("file_modify_section");

extern "C" QUON_API int QLIBCIFileModifySection(const char *szPath, const char *szSection,
                                                const char *szNewSection, const SzHash *pHash,
                                                int flags, const char *szFormat) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr, -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::FileRewrite rw(szPath, /*quotaCode=*/true);
  if (int e = rw.start(src.get())) QUON_FAIL_WITH(e, -1);

  const std::string_view name(szSection);
  const char *headName = szNewSection != nullptr ? szNewSection : szSection;
  const bool replace = (flags & 1) != 0;
  bool found = false, skipping = false;
  quon::LineReader reader(src.get());
  while (reader.next()) {
    const std::string_view raw = reader.raw();
    if (quon::section::head_name(raw.data(), raw.size())) {
      skipping = false;
      if (quon::section::head_matches(raw.data(), raw.size(), name)) {
        // Every section of the name: replaced by the new one, or dropped.
        if (replace && QLIBCFileHash2File(rw.stream(), headName, pHash, szFormat) != 0)
          return -1;  // the writer's code stands
        found = skipping = true;
        continue;
      }
    } else if (skipping && !quon::kv::is_comment(raw.data())) {
      continue;  // the old body goes; its comments stay
    }
    if (!rw.put(raw)) break;
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (!found) {
    // Nothing to change: the file is left as it was rather than replaced by
    // an identical copy.
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
