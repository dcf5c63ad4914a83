/*
 * Turns a code page operand into an id, trying it as a number in range first and as a name
 * otherwise.
 */
#include <string>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

bool code_page_id(const std::string &text, unsigned *id) {
  long n = 0;
  if (parse_number(text, 0, QUONCodePageCount() - 1, &n)) {
    *id = static_cast<unsigned>(n);
    return true;
  }
  const int found = QUONCodePageId(text.c_str());
  if (found < 0) return false;
  *id = static_cast<unsigned>(found);
  return true;
}

}  // namespace quonctl
