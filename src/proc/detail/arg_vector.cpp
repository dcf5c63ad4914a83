/*
 * Walks the variadic list twice, on a copy to count the strings and on the original to fill the
 * vector.
 */
#include "proc/detail/arg_vector.hpp"

#include <cstdlib>

namespace quon {

char **arg_vector(const char *argv0, va_list ap) noexcept {
  va_list counter;
  va_copy(counter, ap);
  size_t count = 0;
  while (va_arg(counter, const char *) != nullptr) ++count;
  va_end(counter);
  // Two extra slots hold argv0 and the ending NULL, which calloc's zeroing supplies.
  char **argv = static_cast<char **>(std::calloc(count + 2, sizeof(char *)));
  if (argv == nullptr) return nullptr;
  argv[0] = const_cast<char *>(argv0);
  for (size_t i = 1; i <= count; ++i) argv[i] = const_cast<char *>(va_arg(ap, const char *));
  return argv;
}

}  // namespace quon
