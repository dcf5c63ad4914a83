/*
 * Frees a record handed out by QLIBCProcGetByPid; null does nothing.
 */
#include <quoncore/proc.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCProcFree(ProcInfo *pInfo) { std::free(pInfo); }
