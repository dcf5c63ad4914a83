/*
 * Unicode conversion and comparison, code pages.
 */
#ifndef QUONCORE_UNICODE_H
#define QUONCORE_UNICODE_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- Unicode conversion and comparison ---- */

/* ---- code pages ---- */

QUON_EXTERN_C_END

#endif
