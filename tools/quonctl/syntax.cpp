// The one rule the tool keeps itself: a line it writes stays one line.
#include <string>

#include "quonctl.hpp"

namespace quonctl {

const char *line_problem(const std::string &text) {
  if (text.find('\n') != std::string::npos) return "holds a line feed";
  if (text.find('\r') != std::string::npos) return "holds a carriage return";
  return nullptr;
}

}  // namespace quonctl
