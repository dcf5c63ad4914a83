#include <quoncore/container.h>
#include <quoncore/file.h>

#include <unistd.h>

#include "internal/error.hpp"
#include "internal/line_reader.hpp"
#include "internal/raii.hpp"
#include "file/detail/section_syntax.hpp"
#include "file/detail/section_writer.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_add_section");

extern "C" QUON_API int QLIBCFileAddSection(const char *szPath, const char *szSection,
                                            const SzHash *pHash, const char *szFormat) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && pHash != nullptr, -1);
  // Checked before the file is opened: a refused section leaves no trace,
  // not even the separating line feed.
  if (int e = quon::check_section(szSection, pHash, szFormat)) QUON_FAIL_WITH(e, -1);
  // Reads start at the beginning, every write goes to the end.
  quon::UniqueFile f(std::fopen(szPath, "a+e"));
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  const std::string_view name(szSection);
  bool endsInLf = false;
  quon::LineReader reader(f.get());
  while (reader.next()) {
    const std::string_view raw = reader.raw();
    if (quon::section::head_matches(raw.data(), raw.size(), name)) return 0;
    endsInLf = raw.back() == '\n';
  }
  if (reader.error()) return -1;  // nothing written
  if (!endsInLf && std::fputs("\n", f.get()) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  const int written = QLIBCFileHash2File(f.get(), szSection, pHash, szFormat);
  if (std::fflush(f.get()) != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (written != 0) return -1;  // the writer's code stands
  ::fsync(fileno(f.get()));     // best effort: the section is written either way
  if (quon::close_checked(f) != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 1;
}
