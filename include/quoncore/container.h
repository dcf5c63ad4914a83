/*
 * Containers: string list, hash table, set, algebra, packing, linked list, multi-result.
 */
#ifndef QUONCORE_CONTAINER_H
#define QUONCORE_CONTAINER_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- string list ---- */

/* ---- string hash table ---- */

/* ---- string set ---- */

/* ---- list algebra and joining ---- */

/* ---- list packing ---- */

/* ---- doubly linked list ---- */

/* ---- multi-result record ---- */

QUON_EXTERN_C_END

#endif
