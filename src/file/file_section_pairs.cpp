/*
 * Collects the pairs of a section into a list of keys and, if wanted, a parallel list of values.
 * The file is loaded whole, then for_each_pair hands each pair to push_pair, whose context is an
 * Out holding the lists, a scratch buffer and the count.
 */
#include <quoncore/container.h>
#include <quoncore/ext.h>

#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_pairs");

namespace {
struct Out {
  SzList **keys, **values;
  quon::section::Bytes text;  // one item as a C string
  int count = 0;
  // The item is a view that need not end in a NUL, so it is copied to the scratch buffer before
  // the push.
  bool push(SzList **list, std::string_view item) noexcept {
    text.clear();
    if (!text.append(item)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return false;
    }
    return QLIBCSzListPush(list, text.c_str()) >= 0;  // the list's code stands
  }
};
bool push_pair(void *ctx, std::string_view key, std::string_view value) {
  auto *out = static_cast<Out *>(ctx);
  if (!out->push(out->keys, key)) return false;
  // The key is already in its list here, so after a failure the lists can differ in length.
  if (out->values != nullptr && !out->push(out->values, value)) return false;
  ++out->count;
  return true;
}
}  // namespace

extern "C" QUON_API int QUONFileSectionPairs(const char *szPath, const char *szSection,
                                             SzList **ppKeys, SzList **ppValues) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && ppKeys != nullptr &&
                   *ppKeys != nullptr && (ppValues == nullptr || *ppValues != nullptr),
               -1);
  quon::section::Bytes text;
  if (int e = quon::section::read_file(szPath, text)) QUON_FAIL_WITH(e, -1);
  Out out{ppKeys, ppValues, {}, 0};
  bool found = false, oom = false;
  if (!quon::section::for_each_pair(text.view(), szSection, push_pair, &out, &found, &oom)) {
    // A failed push has recorded the list's code; running out of memory
    // before any push has not.
    if (oom) QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // A section without pairs is no error: it returns 0.
  if (!found) {
    QUON_SET_ERR(ERR_SECTION_NOT_FOUND);
    return -1;
  }
  return out.count;
}
