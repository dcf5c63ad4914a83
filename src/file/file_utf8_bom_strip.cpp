#include <quoncore/file.h>

#include <cstring>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"

QUON_UNIT("file_utf8_bom_strip");

extern "C" QUON_API int QLIBCFileUTF8BomStrip(const char *szPath) {
  QUON_REQUIRE(szPath != nullptr && szPath[0] != '\0', -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  if (int e = edit.open()) QUON_FAIL_WITH(e, -1);

  std::FILE *src = edit.source();
  unsigned char head[3];
  size_t n = std::fread(head, 1, sizeof head, src);
  // Empty or unreadable: no mark to judge.
  if (n == 0) QUON_FAIL_WITH(ERR_READ_FAILED, -1);
  static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  if (n < sizeof head || std::memcmp(head, kBom, sizeof kBom) != 0) return 0;  // untouched

  // The rest goes over in blocks, not lines: the text may hold no line feed.
  if (int e = edit.start()) QUON_FAIL_WITH(e, -1);
  quon::FileRewrite &out = edit.out();
  char block[16384];
  while ((n = std::fread(block, 1, sizeof block, src)) > 0)
    if (!out.put({block, n})) break;
  if (out.error() != 0) QUON_FAIL_WITH(out.error(), -1);
  if (std::ferror(src)) QUON_FAIL_WITH(ERR_WRITE_FAILED, -1);
  QUON_COMMIT_EDIT(edit, -1);
  return 0;
}
