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

QUON_UNIT("file_set_pair");

namespace {

// Writes all of [data, data + size): at offset 0 onwards, or for a file
// without offsets (a pipe, a terminal) where it stands.
bool write_all(int fd, const char *data, size_t size, bool positional) noexcept {
  for (size_t done = 0; done < size;) {
    const ssize_t n = positional
                          ? ::pwrite(fd, data + done, size - done, static_cast<off_t>(done))
                          : ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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

// How the file was opened: read-write without truncating it; created when
// missing (a failure then takes it away again); write-only when the caller
// may write it but not read it (its previous text cannot be kept then).
struct InPlace {
  quon::UniqueFd fd;
  bool created = false, readable = true;
};
InPlace open_in_place(const char *path) noexcept {
  InPlace f;
  f.fd.reset(::open(path, O_RDWR | O_CLOEXEC));
  if (f.fd) return f;
  if (errno == EACCES) {
    f.fd.reset(::open(path, O_WRONLY | O_CLOEXEC));
    f.readable = false;
    return f;
  }
  if (errno != ENOENT) return f;
  f.fd.reset(::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  f.created = static_cast<bool>(f.fd);
  // A dangling symbolic link: its target is created, as by any open for
  // writing.
  if (!f.fd && errno == EEXIST) f.fd.reset(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  return f;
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

  InPlace f = szPath != nullptr ? open_in_place(szPath) : InPlace{};
  if (!f.fd) QUON_FAIL_WITH(ERR_OPEN_FAILED, -1);
  struct stat st;
  if (::fstat(f.fd.get(), &st) != 0) QUON_FAIL_WITH(ERR_STAT_FAILED, -1);
  const bool regular = S_ISREG(st.st_mode);
  quon::MallocPtr<char> oldText;
  size_t oldSize = 0;
  const bool keep = regular && f.readable;
  if (keep)
    if (int e = read_whole(f.fd.get(), oldText, oldSize)) QUON_FAIL_WITH(e, -1);

  // EINVAL: a pipe or a terminal, which has nothing to sync.
  if (write_all(f.fd.get(), newText.get(), textSize, regular) &&
      (!regular || ::ftruncate(f.fd.get(), static_cast<off_t>(textSize)) == 0) &&
      (::fsync(f.fd.get()) == 0 || errno == EINVAL) && f.fd.close() == 0)
    return 0;

  // The previous text goes back where it was; a file this call created goes.
  if (f.created) {
    ::unlink(szPath);
  } else if (keep && f.fd) {
    if (!write_all(f.fd.get(), oldText.get(), oldSize, true) ||
        ::ftruncate(f.fd.get(), static_cast<off_t>(oldSize)) != 0 || ::fsync(f.fd.get()) != 0)
      QUON_LOG(LOG_ERR, "could not put back the previous text of %s [%m]", szPath);
  }
  QUON_FAIL_WITH(ERR_WRITE_FAILED, -1);
}
