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

// Copies fd from its position on into a fresh memory file, without a UTF-8
// byte-order mark at the start when skipBom; its descriptor or -1.
bool starts_with_bom(int fd) {
  char head[3];
  // pread leaves the descriptor's offset alone, and a file shorter than three bytes simply has no
  // mark.
  return ::pread(fd, head, 3, 0) == 3 && std::memcmp(head, kBom, 3) == 0;
}

int copy_to_memory(int fd, bool skipBom) {
  const int copy = ::memfd_create("quonctl-input", MFD_CLOEXEC);
  if (copy < 0) return -1;
  char buf[65536];
  bool first = true;
  size_t held = 0;  // bytes at the start kept back until the mark is ruled out
  for (;;) {
    const ssize_t n = ::read(fd, buf + held, sizeof buf - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    size_t len = held + static_cast<size_t>(n), from = 0;
    if (first && skipBom) {
      if (n != 0 && len < 3) {
        held = len;  // a short read may have split the mark
        continue;
      }
      if (len >= 3 && std::memcmp(buf, kBom, 3) == 0) from = 3;
    }
    first = false;
    held = 0;
    for (size_t done = from; done < len;) {
      const ssize_t w = ::write(copy, buf + done, len - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int saved = errno;
        ::close(copy);
        errno = saved;
        return -1;
      }
      done += static_cast<size_t>(w);
    }
    if (n == 0) return copy;
  }
  const int saved = errno;
  ::close(copy);
  errno = saved;
  return -1;
}
}  // namespace

InputFile::~InputFile() {
  if (copy_ >= 0) ::close(copy_);
}

bool InputFile::open(std::string_view verb, const std::string &path, bool quiet) {
  path_ = path;
  const std::string what = std::string(verb) + " " + path;
  auto say = [&](const char *reason) {
    if (!quiet) fail_because(what, reason);
  };
  // "-" is standard input: read whole, as a file would be.
  const bool stdinInput = path == "-";
  // Never blocking: a FIFO at the path would hold the open until a writer
  // came.
  const int fd = stdinInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return say(std::strerror(errno)), false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) say(std::strerror(errno));
  else if (S_ISDIR(st.st_mode)) ok = false, say(std::strerror(EISDIR));
  else if (!stdinInput && !S_ISREG(st.st_mode)) ok = false, say(kNotRegular);
  else if (stdinInput || starts_with_bom(fd)) {
    // The readers get a copy: of standard input, or of the file without
    // its byte-order mark (the file itself is never changed).
    copy_ = copy_to_memory(fd, true);
    if (copy_ < 0) ok = false, say(std::strerror(errno));
    else view_ = "/proc/self/fd/" + std::to_string(copy_);
  }
  if (!stdinInput) ::close(fd);
  return ok;
}

bool edit_target(std::string_view verb, const std::string &path, bool follow, std::string *target) {
  const std::string what = std::string(verb) + " " + path;
  *target = path;
  if (follow) {
    before_call();
    // The final target's length first, then the path itself.
    const int need = QUONFileResolveLink(path.c_str(), nullptr, 0);
    if (need <= 0) return fail(what + ": --follow"), false;
    std::string resolved(static_cast<size_t>(need), '\0');
    if (QUONFileResolveLink(path.c_str(), resolved.data(), need) != need) return fail(what + ": --follow"), false;
    resolved.resize(static_cast<size_t>(need - 1));
    *target = resolved;
  }
  struct stat st;
  if (::stat(target->c_str(), &st) != 0) return true;  // missing: the library creates or reports it
  if (S_ISDIR(st.st_mode)) return fail_because(what, std::strerror(EISDIR)), false;
  if (!S_ISREG(st.st_mode)) return fail_because(what, kNotRegular), false;
  return true;
}

PairLists::~PairLists() {
  QLIBCSzListFree(keys);
  QLIBCSzListFree(values);
}

bool PairLists::fill(const std::vector<std::pair<std::string, std::string>> &pairs) {
  before_call();
  keys = QLIBCSzListAlloc(1024);
  values = QLIBCSzListAlloc(1024);
  if (keys == nullptr || values == nullptr) return false;
  for (const auto &[k, v] : pairs)
    if (QLIBCSzListPush(&keys, k.c_str()) < 0 || QLIBCSzListPush(&values, v.c_str()) < 0) return false;
  return true;
}

}  // namespace quonctl
