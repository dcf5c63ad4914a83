#include "crypt/detail/sealing_rotor.hpp"

#include <crypt.h>
#include <pthread.h>

#include <quoncore/common.h>

#include "internal/obscured.hpp"
#include "quon_build_settings.h"
#include "rotor_published.inc"

// Published as data objects of the interface, for callers to read. Their
// names are short and common: a program may define a global of the same
// name (its own `buf`), which then takes the name's place. So the library
// never reaches its state through these names: it works on the hidden
// tables below, and the published ones hold from the start, and keep, what
// every set-up puts into the hidden ones (computed at build time from the
// same key inputs). A reader that declares them sees the tables, also in
// the copy its executable gets when it is loaded; a program's own globals
// of these names are never read or written by the library.
extern "C" {
QUON_API unsigned char t1[quon::rotor::kTableSize] = QUON_PUBLISHED_T1;
QUON_API unsigned char t2[quon::rotor::kTableSize] = QUON_PUBLISHED_T2;
QUON_API unsigned char t3[quon::rotor::kTableSize] = QUON_PUBLISHED_T3;
QUON_API unsigned char deck[quon::rotor::kTableSize] = QUON_PUBLISHED_DECK;
QUON_API char buf[quon::rotor::kKeyMaterialSize] = QUON_PUBLISHED_BUF;
}

namespace quon::sealing {

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_forkOnce = PTHREAD_ONCE_INIT;
crypt_data g_cryptScratch;  // used only under g_lock

rotor::Storage g_rotor;  // the library's own: see the published tables above
constexpr rotor::Tables kTables = g_rotor.view();

// The key text is the one secret of the seal: never plain in the library file.
constexpr auto kKey = obscure(QUON_ROTOR_KEY);
static_assert(kKey.size() == 9, "the key text has 9 characters");

void before_fork() { pthread_mutex_lock(&g_lock); }
void after_fork() { pthread_mutex_unlock(&g_lock); }

void register_fork_handlers() { pthread_atfork(before_fork, after_fork, after_fork); }

}  // namespace

Guard::Guard() noexcept {
  pthread_once(&g_forkOnce, register_fork_handlers);
  pthread_mutex_lock(&g_lock);
}

Guard::~Guard() { pthread_mutex_unlock(&g_lock); }

bool setup_locked() noexcept {
  const Revealed key(kKey);
  const bool ok = rotor::setup(kTables, key.c_str(), QUON_ROTOR_SALT, QUON_ROTOR_SEED, &g_cryptScratch);
  explicit_bzero(&g_cryptScratch, sizeof g_cryptScratch);  // holds the key schedule
  return ok;
}

const rotor::Tables &tables() noexcept { return kTables; }

}  // namespace quon::sealing
