/*
 * Inter-process System V semaphore.
 */
#ifndef QUONCORE_SEM_H
#define QUONCORE_SEM_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- semaphore ---- */

QUON_EXTERN_C_END

#endif
