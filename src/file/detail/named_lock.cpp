// The passes behind QLIBCFileLock and QUONFileLockMs.
#include <cerrno>
#include <sys/file.h>

#include <quoncore/file.h>

#include "file/detail/lock_table.hpp"
#include "internal/outcome.hpp"

namespace quon::locks {
namespace {

enum class Pass { kGot, kShort, kRefused, kNoMemory };

// One walk over the table in order. Every entry it touches (opened, or held
// already and given one more reference) is added to *touched, so a short
// pass can be undone with one QLIBCFileUnlock.
Pass lock_pass(unsigned wanted, unsigned op, unsigned *touched) {
  unsigned got = 0;
  // Entries after the last wanted one have nothing to do.
  unsigned left = wanted;
  for (QuonLockEntry *e = table(); e->uBit != 0 && left != 0; ++e) {
    if ((left & e->uBit) == 0) continue;
    left &= ~e->uBit;
    if (e->pStream != nullptr) {
      ++e->nCount;
      *touched |= e->uBit;
      // A shared hold cannot serve an exclusive request: the caller would
      // write under a lock that others may share. It is never upgraded in
      // place either, since flock drops the shared lock while converting.
      if (!is_exclusive(e->uMode) && is_exclusive(op))
        return Pass::kRefused;
      got |= e->uBit;
      continue;
    }
    std::FILE *f = open_lock_stream(e->szPath);
    // No memory for the stream is no reason to wait for another holder.
    if (f == nullptr && errno == ENOMEM) return Pass::kNoMemory;
    if (f == nullptr) continue;  // the pass comes up short
    e->pStream = f;
    e->nCount = 1;
    *touched |= e->uBit;
    if (::flock(::fileno(f), static_cast<int>(op)) != 0) break;
    got |= e->uBit;
    e->uMode = op;
  }
  return got == wanted ? Pass::kGot : Pass::kShort;
}

// Whether the thread holds every wanted lock already.
bool all_held(unsigned wanted) {
  unsigned left = wanted;
  for (const QuonLockEntry *e = table(); e->uBit != 0 && left != 0; ++e) {
    if ((left & e->uBit) == 0) continue;
    if (e->pStream == nullptr) return false;
    left &= ~e->uBit;
  }
  return left == 0;
}

}  // namespace

int take_named(unsigned wanted, unsigned op, long long limitUnits, bool unlimited) noexcept {
  // A request that only adds references opens no file, so it need not look
  // at the lock files either.
  if (!all_held(wanted) && QLIBCILockCheckDir() != 0) return kRecorded;
  Pass result = Pass::kShort;
  retry_for_units(limitUnits, unlimited, [&] {
    unsigned touched = 0;
    result = lock_pass(wanted, op, &touched);
    if (result != Pass::kGot) QLIBCFileUnlock(touched);
    return result != Pass::kShort;  // all held, refused or out of memory: no retry
  });
  if (result == Pass::kGot) return 0;
  return result == Pass::kNoMemory ? ERR_OUT_OF_MEMORY : ERR_LOCK_FAILED;
}

}  // namespace quon::locks
