/*
 * Key-value store: btree store files with encoded values, cursors, time stamps.
 */
#ifndef QUONCORE_STORE_H
#define QUONCORE_STORE_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- record encoding ---- */

/* ---- store handle and operations ---- */

/* ---- synchronisation time stamps ---- */

QUON_EXTERN_C_END

#endif
