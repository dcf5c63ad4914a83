// The smallest program of the start-up benchmark (bench/startup): a C++
// program that calls QLIBCErrGet, built once linked with the library and once
// without it (QUON_PROBE_PLAIN: the same program, its own answer), so the
// difference is what linking the library costs a program at start.
#include <cstdio>
#include <string>

#ifdef QUON_PROBE_PLAIN
static int QLIBCErrGet() { return 0; }
#else
#include <quoncore/error.h>
#endif

int main(int argc, char **) {
  // A C++ program: the runtime's own start-up is part of both.
  const std::string answer = std::to_string(QLIBCErrGet());
  if (argc > 1) std::puts(answer.c_str());
  return 0;
}
