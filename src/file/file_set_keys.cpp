#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "internal/container_ptr.hpp"
#include "internal/error.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/pair_format.hpp"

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

  quon::FileRewrite rw(szPath);
  // A missing file becomes one of mode 0644 owned by the caller's real IDs.
  rw.adopt_new(0644, ::getuid(), ::getgid());
  quon::UniqueFile src;
  if (int e = rw.start_or_new(src)) QUON_FAIL_WITH(e, -1);

  long long count = 0;
  if (src) {
    quon::MallocPtr<char> copy;
    size_t copyCap = 0;
    quon::LineReader reader(src.get());
    while (reader.next()) {
      const std::string_view raw = reader.raw();
      if (raw.size() + 1 > copyCap) {
        copy.reset(static_cast<char *>(std::malloc(raw.size() + 1)));
        copyCap = copy ? raw.size() + 1 : 0;
        if (!copy) {
          QUON_SET_ERR(ERR_OUT_OF_MEMORY);
          QUON_LOG(LOG_ERR, "QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                   reader.data(), format);
          return -1;
        }
      }
      std::memcpy(copy.get(), reader.data(), raw.size() + 1);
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
        ok = rw.put_pair(format, key, value) && QLIBCSzHashRemoveKey(pSet, key) != nullptr;
        ++count;
      } else {
        ok = rw.put(raw);
      }
      if (!ok) {
        if (rw.error() != 0) QUON_SET_ERR(rw.error());
        QUON_LOG(LOG_ERR, "QLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                 reader.data(), format);
        return -1;
      }
    }
    if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_WRITE_FAILED), -1);
  }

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
    rw.guard();
    // Appended keys stay in the set table: it ends up holding what was added.
    for (int i = 0; i < keys->nItem; ++i) {
      const char *key = keys->pszItem[i];
      if (*key == '\0') continue;
      if (!rw.put_pair(format, key, QLIBCSzHashGetValue(pSet, key))) break;
      ++count;
    }
    if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  }
  if (int e = rw.commit()) {
    if (e == ERR_RENAME_FAILED) QUON_LOG(LOG_ERR, "file set keys rename fail %d [%m]", errno);
    QUON_FAIL_WITH(e, -1);
  }
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
