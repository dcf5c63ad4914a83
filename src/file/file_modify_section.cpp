#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/section_syntax.hpp"
#include "file/detail/section_writer.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_modify_section");

extern "C" QUON_API int QLIBCIFileModifySection(const char *szPath, const char *szSection,
                                                const char *szNewSection, const SzHash *pHash,
                                                int flags, const char *szFormat) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr, -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused(),
                      /*quotaCode=*/true);
  const std::string_view name(szSection);
  const char *headName = szNewSection != nullptr ? szNewSection : szSection;
  const bool replace = (flags & 1) != 0;
  bool found = false, skipping = false;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    const std::string_view raw = line.raw();
    if (quon::section::head_name(raw.data(), raw.size())) {
      skipping = false;
      if (quon::section::head_matches(raw.data(), raw.size(), name)) {
        // Every section of the name: replaced by the new one, or dropped.
        found = skipping = true;
        return replace ? quon::put_section(out, headName, pHash, szFormat) : 0;
      }
    } else if (skipping && !quon::kv::is_comment(raw.data())) {
      return 0;  // the old body goes; its comments stay
    }
    out.put(raw);
    return 0;
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  // Nothing to change: the file is left as it was rather than replaced by an
  // identical copy.
  if (!found) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
