// Load-time initialisers run in a fixed order, each registering a
// child-after-fork handler. The priorities fix that order across units.
#pragma once

#define QUON_INIT_PRIO_LOCK_TABLE 201     /* named-lock table */
#define QUON_INIT_PRIO_PIPE_LIST 202      /* pipe list spin lock */
#define QUON_INIT_PRIO_RECORD_ENCODER 203 /* record encoder spin lock */

#define QUON_INITIALISER(prio) __attribute__((constructor(prio)))
