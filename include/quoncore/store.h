/*
 * Key-value store: btree store files with encoded values, cursors, time stamps.
 */
#ifndef QUONCORE_STORE_H
#define QUONCORE_STORE_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

QUON_EXTERN_C_END

#endif
