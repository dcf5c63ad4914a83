#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/detail/btree_check.hpp"
#include "bdb/detail/db185.h"
#include "bdb/detail/store_engine.hpp"
#include "bdb/detail/store_file.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("bdb_open");

namespace {

using quon::MallocPtr;
using quon::UniqueFd;
namespace store = quon::store;

constexpr int kAccepted = O_CREAT | O_EXCL | O_TRUNC | O_NONBLOCK;
// A store replaced while it was being opened is opened again; a path that
// keeps changing faster than it can be read is given up on.
constexpr int kAttempts = 16;

// The engine answers bad flags with the same EINVAL as a bad format; only
// flags it takes may reach it, so that EINVAL can only mean the format.
bool flags_accepted(int flags) {
  const int mode = flags & O_ACCMODE;
  if (mode != O_RDONLY && mode != O_RDWR) return false;
  return (flags & ~(O_ACCMODE | kAccepted)) == 0;
}

// What one attempt found: 0 or an errno; a file in a bad format (and which
// one, and the name a writer set it aside under), or a store replaced under
// the attempt.
struct Attempt {
  int err = 0;
  bool badFormat = false;
  bool replaced = false;
  // Replaced while this writer waited for the previous one: the normal
  // course under contention, bounded by the wait's deadline, not by the
  // number of attempts.
  bool passedOn = false;
  struct stat found {};
  MallocPtr<char> setAside;
  int setAsideErr = 0;
  DB *db = nullptr;
};

// The status of the file behind fd, which must be a regular file: 0, or
// the errno that refuses it.
int status_of_regular(int fd, struct stat &st) {
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  return 0;
}

// Checks the file behind fd unless this process knows it already. EINVAL
// with badFormat set for a damaged file.
int check_file(int fd, const struct stat &st, Attempt &a, MallocPtr<unsigned char> *keep) {
  if (store::known_sound(st)) return 0;
  MallocPtr<unsigned char> bytes;
  if (int e = store::read_whole(fd, static_cast<size_t>(st.st_size), bytes)) return e;
  bool ok = true;
  const auto verdict = store::check_btree(bytes.get(), static_cast<size_t>(st.st_size), ok);
  if (!ok) return ENOMEM;
  if (verdict == store::BtreeVerdict::kBadFormat) {
    a.badFormat = true;
    a.found = st;
    return EINVAL;
  }
  store::remember_sound(st);
  if (keep != nullptr) *keep = std::move(bytes);
  return 0;
}

bool same_state(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Our own opens never block on a FIFO and never follow a link: locate()
// has followed the ones that may be.
constexpr int kOwnFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

// A reading handle opens the store itself, after the check, and changes
// nothing on disk (unless the caller asks to create or truncate). The file
// is name in directory at; the engine opens enginePath (the path itself,
// whose last component was no link) or, when NULL, the checked descriptor
// through /proc.
void open_reader(int at, const char *name, const char *enginePath, int flags, const BTREEINFO &info,
                 Attempt &a) {
  UniqueFd fd(::openat(at, name, O_RDONLY | (flags & (O_CREAT | O_EXCL | O_TRUNC)) | kOwnFlags, 0666));
  if (!fd) {
    // A link at the name: look again, following it where it may be.
    if (errno == ELOOP) a.replaced = true;
    a.err = errno;
    return;
  }
  struct stat st {};
  if ((a.err = status_of_regular(fd.get(), st)) != 0) return;
  if ((a.err = check_file(fd.get(), st, a, nullptr)) != 0) return;
  const store::FdPath self = store::path_of(fd.get());
  DB *db = __dbopen(enginePath != nullptr ? enginePath : self.text, O_RDONLY | (flags & O_NONBLOCK), 0666,
                    DB_BTREE, &info);
  if (db == nullptr) {
    a.err = errno;
    if (a.err == EINVAL) {
      a.badFormat = true;
      a.found = st;
    }
    return;
  }
  // The engine must have opened the file that was checked.
  struct stat opened {};
  if (::fstat(db->fd(db), &opened) != 0 || !same_state(st, opened)) {
    db->close(db);
    a.replaced = true;
    return;
  }
  a.db = db;
}

// A writing handle: the store is locked for writing sessions, then the
// engine works on a private copy of it. A missing store (with O_CREAT) is
// made first, empty (which the engine reads as an empty store), so that
// there is a file to lock; it is this open's own. A file in a bad format is
// set aside while it is locked and still named by the path.
void open_writer(const store::Place &place, int flags, const BTREEINFO &info, const quon::Deadline &deadline,
                 store::StoreHandle &h, Attempt &a) {
  // Opened for writing though only read: a caller who may not write the
  // store may not replace it either, and a write lock needs it.
  bool created = false;
  UniqueFd src(::openat(place.dir.get(), place.name.get(), O_RDWR | kOwnFlags));
  if (!src) {
    if (errno == ELOOP) a.replaced = true;
    if (errno != ENOENT || (flags & O_CREAT) == 0) {
      a.err = errno;
      return;
    }
    src.reset(::openat(place.dir.get(), place.name.get(), O_RDWR | O_CREAT | O_EXCL | kOwnFlags, 0666));
    if (!src) {
      // Another writer made it meanwhile: open that one.
      if (errno == EEXIST || errno == ELOOP) a.replaced = true;
      a.err = errno;
      return;
    }
    created = true;
  } else if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    a.err = EEXIST;
    return;
  }
  struct stat st {};
  if ((a.err = status_of_regular(src.get(), st)) != 0) return;
  if ((a.err = store::take_writer_lock(src.get(), st, deadline)) != 0) return;
  quon::ScopeExit unlock([&] { store::release_writer_lock(src.get(), st); });
  // The previous holder may have put a new store in place.
  if (!store::still_named(place, src.get())) {
    if (deadline.passed())
      a.err = ETIMEDOUT;
    else
      a.replaced = a.passedOn = true;
    return;
  }
  if ((a.err = status_of_regular(src.get(), st)) != 0) return;
  store::remove_dead_copies(place, st);

  // On a bad format: the file is still the locked one, so it is the one
  // judged that is set aside.
  quon::ScopeExit setAside([&] {
    if (a.badFormat) a.setAsideErr = store::set_aside(place, a.setAside);
  });
  // The name outlives the replacement: the handle keeps it.
  MallocPtr<char> name(::strdup(place.name.get()));
  if (!name) {
    a.err = ENOMEM;
    return;
  }
  auto *r = new (h.replacementSpace) quon::Replacement(name.get(), true);
  quon::ScopeExit dropReplacement([&] { r->~Replacement(); });
  using quon::Replacement;
  const bool copyOld = (flags & O_TRUNC) == 0 && st.st_size > 0;
  MallocPtr<unsigned char> bytes;
  // One read serves the check and the copy of a file not known yet.
  if (copyOld && !store::known_sound(st))
    if ((a.err = check_file(src.get(), st, a, &bytes)) != 0) return;
  if (int e = r->open_old_at(place.dir.get(), name.get(), src.get(), quon::NewFile::in_place())) {
    a.err = e == ERR_OUT_OF_MEMORY ? ENOMEM : r->open_errno() != 0 ? r->open_errno() : EIO;
    return;
  }
  if (int e = r->create(Replacement::CreateFor::Engine, copyOld && !bytes)) {
    a.err = e == ERR_OUT_OF_MEMORY ? ENOMEM : errno != 0 ? errno : EIO;
    return;
  }
  // Until the rename: a named copy whose lock is free is a dead writer's.
  if ((a.err = store::hold_copy(r->fd())) != 0) return;
  if (bytes)
    if (r->write(bytes.get(), static_cast<size_t>(st.st_size)) != 0) {
      a.err = errno != 0 ? errno : EIO;
      return;
    }
  DB *db = __dbopen(r->path(), O_RDWR | (flags & O_NONBLOCK), 0666, DB_BTREE, &info);
  if (db == nullptr) {
    a.err = errno;
    if (a.err == EINVAL && copyOld) {
      a.badFormat = true;
      a.found = st;
    }
    return;
  }
  dropReplacement.dismiss();
  unlock.dismiss();
  a.db = db;
  h.replacement = r;
  h.storeName = name.release();
  h.sourceFd = src.release();
  h.created = created;
}

}  // namespace

extern "C" QUON_API BdbHandle *QLIBCBdbOpen(const char *szPath, int flags, int fDup) {
  QUON_REQUIRE(szPath != nullptr && szPath[0] != '\0', nullptr);
  QUON_REQUIRE(flags_accepted(flags), nullptr);

  MallocPtr<store::StoreHandle> handle(
      static_cast<store::StoreHandle *>(std::calloc(1, sizeof(store::StoreHandle))));
  if (!handle) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  handle->sourceFd = -1;

  // Every other setting 0: the engine's defaults (page size, byte order,
  // comparison), so the files are those the engine makes by itself.
  BTREEINFO info{};
  info.cachesize = store::kCacheBytes;
  if (fDup == 1) info.flags = R_DUP;
  const bool writer = (flags & O_ACCMODE) == O_RDWR;

  const quon::Deadline deadline = quon::Deadline::after_ms(store::kWriterWaitMs);
  Attempt a;
  bool sawLink = false;
  for (int attempt = 0; attempt < kAttempts; a.passedOn ? 0 : ++attempt) {
    a = Attempt{};
    store::Place place;
    // A reader whose path ends in no link opens the path as it is (the
    // engine's open is then checked to be of the same file); links and
    // writers go through the store's place.
    const bool direct = !writer && !sawLink;
    if (!direct && (a.err = store::locate(szPath, place)) != 0) break;
    if (writer) {
      open_writer(place, flags, info, deadline, *handle, a);
    } else if (direct) {
      open_reader(AT_FDCWD, szPath, szPath, flags, info, a);
      if (a.err == ELOOP) sawLink = a.passedOn = true;
    } else {
      open_reader(place.dir.get(), place.name.get(), nullptr, flags, info, a);
    }
    if (a.db != nullptr) {
      handle->pub.db = reinterpret_cast<struct __db *>(a.db);
      handle->pub.nCursorType = BDB_CURSOR_NEXT;
      return &handle.release()->pub;
    }
    if (a.badFormat) {
      QUON_SET_ERR(ERR_DB_OPEN_FAILED);
      if (!writer) {
        QUON_LOG(LOG_ERR, "[%s] format error, left as it is.", szPath);
      } else if (a.setAsideErr == 0) {
        QUON_LOG(LOG_ERR, "[%s] format error, set aside as %s.", szPath, a.setAside.get());
      } else {
        errno = a.setAsideErr;
        QUON_LOG(LOG_ERR, "[%s] format error, errno=%d/%m, left as it is.", szPath, a.setAsideErr);
      }
      return nullptr;
    }
    if (a.err == ETIMEDOUT || a.err == EDEADLK) {
      QUON_SET_ERR(ERR_LOCK_FAILED);
      if (a.err == EDEADLK)
        QUON_LOG(LOG_ERR, "[%s] is open for writing in this thread already.", szPath);
      else
        QUON_LOG(LOG_ERR, "[%s] another writing session kept it for %d ms, gave up.", szPath,
                 store::kWriterWaitMs);
      return nullptr;
    }
    if (!a.replaced) break;
  }

  const int e = a.replaced ? EAGAIN : a.err;
  switch (e) {
    case ENOENT:
      QUON_SET_ERR(ERR_NO_SUCH_FILE);
      break;
    case EACCES:
      QUON_SET_ERR(ERR_PERMISSION_DENIED);
      break;
    case ENOSPC:
      QUON_SET_ERR(ERR_NO_SPACE);
      break;
    case ENOMEM:
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      break;
    default:
      QUON_SET_ERR(ERR_OPEN_FAILED);
      errno = e;
      QUON_LOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", e);
      break;
  }
  return nullptr;
}
