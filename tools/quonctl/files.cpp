/*
 * Screens paths before the library opens them and keeps a UTF-8 byte-order mark out of its way.
 * Reading and editing differ: InputFile leaves the file alone and offers a stripped copy in
 * memory, while prepare_edit has the mark removed from the file itself. Both refuse directories
 * and special files with a message.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

const char kNotRegular[] = "not a regular file (a FIFO, device or socket)";

namespace {
constexpr char kBom[] = "\xEF\xBB\xBF";

bool starts_with_bom(int fd) {
  char head[3];
  // pread leaves the descriptor's offset alone, and a file shorter than three bytes simply has no
  // mark.
  return ::pread(fd, head, 3, 0) == 3 && std::memcmp(head, kBom, 3) == 0;
}

// Copies fd from offset 3 on into a fresh memory file; its descriptor or -1.
int copy_without_bom(int fd) {
  // The memory lives as long as a descriptor to it is open, so nothing needs deleting from disk.
  const int copy = ::memfd_create("quonctl-input", MFD_CLOEXEC);
  if (copy < 0) return -1;
  char buf[65536];
  off_t at = 3;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) return copy;
    // write may accept fewer bytes than offered, so the rest is sent again from where it stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(copy, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ::close(copy);
        return -1;
      }
      done += w;
    }
    at += n;
  }
  // close may change errno, from which the caller makes its message.
  const int saved = errno;
  ::close(copy);
  errno = saved;
  return -1;
}
}  // namespace

InputFile::~InputFile() {
  if (copy_ >= 0) ::close(copy_);
}

bool InputFile::open(std::string_view verb, const std::string &path) {
  path_ = path;
  const std::string what = std::string(verb) + " " + path;
  // Never blocking: a FIFO at the path would hold the open until a writer
  // came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail_because(what, std::strerror(errno)), false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) fail_because(what, std::strerror(errno));
  else if (S_ISDIR(st.st_mode)) ok = false, fail_because(what, std::strerror(EISDIR));
  else if (!S_ISREG(st.st_mode)) ok = false, fail_because(what, kNotRegular);
  else if (starts_with_bom(fd)) {
    // The path in view_ names this descriptor, so it works only while copy_ is open: the InputFile
    // must outlive every use of path().
    copy_ = copy_without_bom(fd);
    if (copy_ < 0) ok = false, fail_because(what, std::strerror(errno));
    else view_ = "/proc/self/fd/" + std::to_string(copy_);
  }
  ::close(fd);
  return ok;
}

bool prepare_edit(std::string_view verb, const std::string &path, bool stripBom) {
  const std::string what = std::string(verb) + " " + path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;  // missing: the library creates or reports it
  if (S_ISDIR(st.st_mode)) return fail_because(what, std::strerror(EISDIR)), false;
  if (!S_ISREG(st.st_mode)) return fail_because(what, kNotRegular), false;
  if (!stripBom) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // the library's own open reports why
  const bool bom = starts_with_bom(fd);
  ::close(fd);
  if (!bom) return true;
  // The checks above may have left errno set; fail must see only what the strip call leaves.
  before_call();
  if (QLIBCFileUTF8BomStrip(path.c_str()) != 0) return fail(what), false;
  return true;
}

}  // namespace quonctl
