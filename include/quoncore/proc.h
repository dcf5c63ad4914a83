/*
 * Processes: execution, forking, timed execution, pipes, process table, pid files, signals.
 */
#ifndef QUONCORE_PROC_H
#define QUONCORE_PROC_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

QUON_EXTERN_C_END

#endif
