#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "internal/container_ptr.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "internal/kv_syntax.hpp"
#include "file/detail/pair_format.hpp"
#include "file/detail/section_writer.hpp"

QUON_UNIT("file_set_keys");

namespace {

// The key of a line as the look-up sees it (comment and key rules),
// NUL-terminated in key (which holds a copy of the line). Null for a
// comment, a line without a key, or one whose key is empty.
const char *key_of_line(char *key) {
  if (quon::kv::is_comment(key)) return nullptr;
  auto k = quon::kv::key_of(key);
  if (!k || k->empty()) return nullptr;
  const_cast<char *>(k->data())[k->size()] = '\0';
  return k->data();
}

}  // namespace

extern "C" QUON_API int QLIBCFileSetKeys(const char *szPath, SzHash *pSet, SzHash *pRemove,
                                         const char *szFormat) {
  QUON_REQUIRE(szPath != nullptr && pSet != nullptr, -1);
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  if (!quon::pair_format_is_safe(format)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  // Every pair to set reads back through the look-up, or nothing is done
  // (an empty key, which no line can hold, included).
  if (int e = quon::check_pairs(pSet, format, quon::kv::Reader::KeyValue)) QUON_FAIL_WITH(e, -1);

  // A missing file becomes one of mode 0644 owned by the caller's real IDs.
  quon::LineEdit edit(szPath, quon::OpenFor::Reading,
                      quon::NewFile::owned(0644, ::getuid(), ::getgid()));
  // Keys whose line has been replaced or dropped: their later lines go, so
  // the first and the last line of a key agree on what was set.
  quon::UniqueHashSet handled(QLIBCSzHashSetAlloc(512));
  if (!handled) return -1;
  long long count = 0;
  quon::MallocPtr<char> copy;
  size_t copyCap = 0;
  int e = edit.rewrite(ERR_WRITE_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    const std::string_view raw = line.raw();
    if (raw.size() + 1 > copyCap) {
      copy.reset(static_cast<char *>(std::malloc(raw.size() + 1)));
      copyCap = copy ? raw.size() + 1 : 0;
      if (!copy) {
        QUON_LOG(LOG_ERR, "QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                 line.data(), format);
        return ERR_OUT_OF_MEMORY;
      }
    }
    std::memcpy(copy.get(), line.data(), raw.size() + 1);
    const char *key = key_of_line(copy.get());
    bool ok = true;
    if (key == nullptr) {
      ok = out.put(raw);
    } else if (pRemove != nullptr && QLIBCSzHashGetValue(pRemove, key) != nullptr) {
      // A key leaves its table at its first line.
      if (QLIBCSzHashRemoveKey(pRemove, key) == nullptr) {
        QUON_LOG(LOG_ERR, "QLIBCSzHashRemoveKey() szKey=%s", key);
        ok = false;
      }
      ok = ok && QLIBCSzHashSetAdd(handled.addr(), key) == 0;
      ++count;
    } else if (const char *value = QLIBCSzHashGetValue(pSet, key)) {
      ok = out.put_pair(format, key, value) && QLIBCSzHashRemoveKey(pSet, key) != nullptr &&
           QLIBCSzHashSetAdd(handled.addr(), key) == 0;
      ++count;
    } else if (QLIBCSzHashSetContains(handled.get(), key) != 0) {
      ++count;  // a later line of a key already set or removed
    } else {
      ok = out.put(raw);
    }
    if (ok) return 0;
    QUON_LOG(LOG_ERR, "QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
             line.data(), format);
    return out.error() != 0 ? out.error() : quon::kRecorded;
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);

  quon::FileRewrite &out = edit.out();
  if (QLIBCSzHashGetLength(pSet) > 0) {
    quon::UniqueList keys(QLIBCSzListAlloc(1024));
    if (!keys) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    if (QLIBCSzHashEnumKey(pSet, keys.addr()) < 0) {
      QUON_LOG(LOG_ERR, "QLIBCSzHashEnumKey() failed!");
      return -1;
    }
    out.guard();
    // Appended keys stay in the set table: it ends up holding what was added.
    for (int i = 0; i < keys->nItem; ++i) {
      const char *key = keys->pszItem[i];
      if (*key == '\0') continue;
      if (!out.put_pair(format, key, QLIBCSzHashGetValue(pSet, key))) break;
      ++count;
    }
    if (out.error() != 0) QUON_FAIL_WITH(out.error(), -1);
  }
  if (int e = edit.commit()) {
    if (e == ERR_RENAME_FAILED) QUON_LOG(LOG_ERR, "file set keys rename fail %d [%m]", errno);
    QUON_FAIL_WITH(e, -1);
  }
  QUON_WARN_DIR_SYNC(edit.dir_sync_errno(), szPath);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
