/*
 * Takes the locks an edit asks for and gives them back on destruction, after checking the options
 * that name them.
 */
#include <string>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

EditLock::~EditLock() {
  // Released in the reverse of the order in which take acquires them.
  if (fd_ >= 0) QLIBCFileUnlockByFile(fd_);
  if (bits_ != 0) QLIBCFileUnlock(bits_);
}

bool EditLock::take(std::string_view what, unsigned namedBits, const std::string &lockFile, int seconds) {
  if (namedBits != 0) {
    before_call();
    if (QLIBCFileLock(namedBits | QUON_LOCK_EX | QUON_LOCK_NB, seconds) != 0)
      return fail(std::string(what) + ": named lock in " QUON_LOCK_DIR), false;
    // Recorded only once held, so the destructor frees nothing that was not taken. If the lock
    // file then fails, these stay held until the object goes.
    bits_ = namedBits;
  }
  if (!lockFile.empty()) {
    before_call();
    int fd = -1;
    if (QLIBCFileLockTimeByFile(lockFile.c_str(), 1, seconds, &fd) != 1)
      return fail(std::string(what) + ": lock " + lockFile), false;
    fd_ = fd;
  }
  return true;
}

int LockOptions::check(const Verb &v, unsigned *bits, int *seconds) const {
  *bits = 0;
  // Guarded because lock_bits would look up an empty list as an unknown name.
  if (!names.empty()) {
    std::string bad;
    *bits = lock_bits(names, &bad);
    if (*bits == 0) return usage_error(v, "unknown lock " + bad);
  }
  long n = 5;
  if (!timeout.empty() && !parse_number(timeout, 0, 21474836, &n))
    return usage_error(v, "bad --timeout " + timeout);
  *seconds = static_cast<int>(n);
  return kContinue;
}

}  // namespace quonctl
