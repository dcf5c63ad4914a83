// The thread's error state beside the exported code.
#pragma once

namespace quon {
extern __thread const char *tls_err_unit;
extern __thread int tls_err_line;
}  // namespace quon
