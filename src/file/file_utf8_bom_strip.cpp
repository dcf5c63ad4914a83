#include <quoncore/file.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"

QUON_UNIT("file_utf8_bom_strip");

extern "C" QUON_API int QLIBCFileUTF8BomStrip(const char *szPath) {
  QUON_REQUIRE(szPath != nullptr && szPath[0] != '\0', -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::FileRewrite rw(szPath);
  if (int e = rw.adopt(src.get())) QUON_FAIL_WITH(e, -1);

  unsigned char head[3];
  size_t n = std::fread(head, 1, sizeof head, src.get());
  if (n == 0) {
    QUON_SET_ERR(ERR_READ_FAILED);  // empty or unreadable: no mark to judge
    return -1;
  }
  static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  if (n < sizeof head || std::memcmp(head, kBom, sizeof kBom) != 0) return 0;  // untouched

  if (int e = rw.create()) QUON_FAIL_WITH(e, -1);
  char block[16384];
  while ((n = std::fread(block, 1, sizeof block, src.get())) > 0)
    if (!rw.put({block, n})) break;
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (std::ferror(src.get())) QUON_FAIL_WITH(ERR_WRITE_FAILED, -1);
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 0;
}
