#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/detail/pair_format.hpp"
#include "file/detail/section_writer.hpp"
#include "internal/error.hpp"
#include "internal/heap_buf.hpp"
#include "internal/outcome.hpp"
#include "internal/raii.hpp"
#include "internal/replace_file.hpp"

QUON_UNIT("file_set_pair");

namespace {

// All of [data, data + size) from offset 0 on, or for a file without
// offsets (a pipe, a terminal) where it stands.
bool write_from_start(int fd, const char *data, size_t size, bool positional) noexcept {
  if (positional && ::lseek(fd, 0, SEEK_SET) != 0) return false;
  return quon::write_all(fd, data, size);
}

// The whole file as it is now. 0, ERR_READ_FAILED or ERR_OUT_OF_MEMORY.
int read_whole(int fd, quon::MallocPtr<char> &data, size_t &size) noexcept {
  quon::HeapBuf<char> buf;
  size = 0;
  data.reset();
  if (!buf.reserve(4096)) return ERR_OUT_OF_MEMORY;
  for (;;) {
    if (size == buf.capacity() && !buf.reserve(buf.capacity() * 2)) return ERR_OUT_OF_MEMORY;
    const ssize_t n = ::pread(fd, buf.data() + size, buf.capacity() - size, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERR_READ_FAILED;
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  data.reset(buf.release());
  return 0;
}

}  // namespace

// Writes in place (the whole-file rewrite is QLIBCFileSetKeys): the file keeps
// its inode, which callers rely on for files that cannot be renamed over (a
// bind mount). The new text is built before the file is touched; a write
// that fails puts the previous text back.
extern "C" QUON_API int QLIBCFileSetPair(const char *szPath, const SzHash *pHash,
                                         const char *szFormat) {
  QUON_REQUIRE(pHash != nullptr, -1);
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  QUON_REQUIRE(quon::pair_format_is_valid(format), -1);
  if (int e = quon::check_pairs(pHash, format, quon::kv::Reader::Pair)) QUON_FAIL_WITH(e, -1);

  // The new text, whole, in memory.
  char *text = nullptr;
  size_t textSize = 0;
  quon::UniqueFile mem(::open_memstream(&text, &textSize));
  if (!mem) QUON_FAIL_WITH(ERR_OUT_OF_MEMORY, -1);
  bool built = QLIBCFileHash2File(mem.get(), nullptr, pHash, format) == 0;
  built = quon::close_checked(mem) == 0 && built;
  quon::MallocPtr<char> newText(text);
  if (!built) QUON_FAIL_WITH(ERR_OUT_OF_MEMORY, -1);

  if (szPath == nullptr) QUON_FAIL_WITH(ERR_OPEN_FAILED, -1);
  // Read-write without truncating it, under the file's edit lock (taken
  // before the previous text is read, held to the close); created when
  // missing; write-only when the caller may write it but not read it (its
  // previous text cannot be kept then).
  quon::Replacement file(szPath);
  if (int e = file.open_old(quon::Replacement::Access::Write, quon::NewFile::create_in_place()))
    QUON_FAIL_WITH(e == ERR_LOCK_FAILED ? e : ERR_OPEN_FAILED, -1);
  const int fd = file.old_fd();
  struct stat st;
  if (::fstat(fd, &st) != 0) QUON_FAIL_WITH(ERR_STAT_FAILED, -1);
  const bool regular = S_ISREG(st.st_mode);
  quon::MallocPtr<char> oldText;
  size_t oldSize = 0;
  const bool keep = regular && file.old_readable();
  if (keep)
    if (int e = read_whole(fd, oldText, oldSize)) QUON_FAIL_WITH(e, -1);

  // EINVAL: a pipe or a terminal, which has nothing to sync.
  bool closed = false;
  if (write_from_start(fd, newText.get(), textSize, regular) &&
      (!regular || ::ftruncate(fd, static_cast<off_t>(textSize)) == 0) &&
      (::fsync(fd) == 0 || errno == EINVAL)) {
    closed = true;
    if (file.close_old() == 0) return 0;
  }

  // The previous text goes back where it was; a file this call created goes.
  if (file.created_in_place()) {
    file.remove_created();
  } else if (keep && !closed) {
    if (!write_from_start(fd, oldText.get(), oldSize, true) || ::ftruncate(fd, static_cast<off_t>(oldSize)) != 0 ||
        ::fsync(fd) != 0)
      QUON_LOG(LOG_ERR, "could not put back the previous text of %s [%m]", szPath);
  }
  QUON_FAIL_WITH(ERR_WRITE_FAILED, -1);
}
