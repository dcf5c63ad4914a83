#include <quoncore/container.h>
#include <quoncore/file.h>

#include <string>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/section_syntax.hpp"

QUON_UNIT("file_enum_section");

namespace {
// Longest head the lister handles, line feed included.
constexpr size_t kMaxHead = 1023;
}  // namespace

extern "C" QUON_API int QLIBCFileEnumSection(const char *szPath, SzList **ppList) {
  QUON_REQUIRE(szPath != nullptr && ppList != nullptr && *ppList != nullptr, -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  char name[kMaxHead + 1];
  quon::LineReader reader(src.get());
  // A read error ends the listing like the end of the file.
  while (reader.next()) {
    const std::string_view raw = reader.raw();
    auto head = quon::section::head_name(raw.data(), raw.size());
    if (!head) continue;
    if (raw.size() > kMaxHead) return -1;
    // A name is a C string: it ends at a NUL byte inside it.
    head->copy(name, head->size());
    name[head->size()] = '\0';
    if (QLIBCSzListPush(ppList, name) < 0) return -1;  // the list's code stands
  }
  if (reader.out_of_memory()) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  return (*ppList)->nItem;
}
