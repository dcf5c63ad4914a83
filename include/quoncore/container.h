/*
 * Containers: string list, hash table, set, algebra, packing, linked list, multi-result.
 */
#ifndef QUONCORE_CONTAINER_H
#define QUONCORE_CONTAINER_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

QUON_EXTERN_C_END

#endif
