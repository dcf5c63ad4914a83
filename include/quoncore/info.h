/*
 * System information files and capability predicates.
 */
#ifndef QUONCORE_INFO_H
#define QUONCORE_INFO_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- information files ---- */

/* ---- capability and edition flags ---- */

QUON_EXTERN_C_END

#endif
