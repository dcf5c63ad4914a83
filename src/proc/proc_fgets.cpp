/*
 * Reads a line with fgets through the EINTR retry helper, which takes a null result as the sign of
 * failure.
 */
#include <quoncore/proc.h>

#include <cerrno>
#include <cstdio>

#include "internal/error.hpp"
#include "proc/detail/retry_eintr.hpp"

QUON_UNIT("proc_fgets");

extern "C" QUON_API char *QLIBCFgets(char *szBuf, int cbBuf, FILE *fp) {
  const int saved = errno;
  if (cbBuf <= 0 || fp == nullptr || szBuf == nullptr) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    // A rejected call leaves errno as the caller had it.
    errno = saved;
    return nullptr;
  }
  return quon::retry_eintr<char *>([&] { return std::fgets(szBuf, cbBuf, fp); },
                                   [](char *r) { return r == nullptr; });
}
