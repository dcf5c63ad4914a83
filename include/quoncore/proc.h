/*
 * Processes: execution, forking, timed execution, pipes, process table, pid files, signals.
 */
#ifndef QUONCORE_PROC_H
#define QUONCORE_PROC_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- process table, pid files, signals, capabilities ---- */

/* ---- execution and forking ---- */

/* ---- pipes to child processes ---- */

/* ---- timed execution ---- */

QUON_EXTERN_C_END

#endif
