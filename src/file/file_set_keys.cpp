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

// The key of a line for this operation, NUL-terminated in key (which holds
// a copy of the line): the line trimmed whole, so indented comments count
// as comments, then the first piece cut at '=', trimmed again. Null for a
// comment, an empty line or a line without a key.
const char *key_of_line(char *key) {
  auto whole = quon::kv::trim_rule(key, key + std::strlen(key));
  if (whole.empty() || whole.front() == '#' || whole.front() == ';') return nullptr;
  const_cast<char *>(whole.data())[whole.size()] = '\0';
  auto k = quon::kv::key_of(whole.data());
  if (!k) return nullptr;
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
    if (key != nullptr && pRemove != nullptr && QLIBCSzHashGetValue(pRemove, key) != nullptr) {
      // A key leaves its table at its first line: later lines of it stay.
      if (QLIBCSzHashRemoveKey(pRemove, key) == nullptr) {
        QUON_LOG(LOG_ERR, "QLIBCSzHashRemoveKey() szKey=%s", key);
        ok = false;
      }
      ++count;
    } else if (const char *value = key != nullptr ? QLIBCSzHashGetValue(pSet, key) : nullptr) {
      ok = out.put_pair(format, key, value) && QLIBCSzHashRemoveKey(pSet, key) != nullptr;
      ++count;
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
