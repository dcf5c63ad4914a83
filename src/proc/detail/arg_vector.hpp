// The argument vector of the units that take their arguments as a list.
#pragma once

#include <cstdarg>

namespace quon {

// A malloc'ed, NULL-ended vector: argv0, then the strings of `ap` up to its
// terminating NULL. nullptr when the allocation fails. `ap` is consumed.
char **arg_vector(const char *argv0, va_list ap) noexcept;

}  // namespace quon
