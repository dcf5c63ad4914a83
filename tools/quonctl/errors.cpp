/*
 * Reports failures on stderr and returns the status for the caller to pass on. A caller runs
 * before_call ahead of a library call and fail after it; fail then reads errno and the library's
 * recorded error, so whatever runs in between must leave both alone. Misuse of the command line
 * goes through usage_error instead, which also prints hints from late_option and
 * dash_dash_operand, the notes that option parsing leaves behind.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

namespace {

// Codes whose cause is no failed system call: errno is then left over from
// elsewhere, and the code's own words say more.
bool from_system(int code) {
  // A code not listed here counts as the system's. That includes ERR_NONE, so a call that set only
  // errno is still explained by strerror.
  switch (code) {
    case ERR_BUFFER_TOO_SMALL: case ERR_OUT_OF_MEMORY: case ERR_LOCK_FAILED: case ERR_BAD_PARAMETER:
    case ERR_KEY_NOT_FOUND: case ERR_KEY_EXISTS: case ERR_SECTION_NOT_FOUND: case ERR_TIMEOUT:
    case ERR_FORMAT_FAILED: case ERR_BAD_FORMAT: case ERR_UNICODE: case ERR_DB_OPEN_FAILED:
    case ERR_DB_SEQ_FAILED: case ERR_DUMP_OVERFLOW: case ERR_SNPRINTF_TRUNCATED:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string err_name(int code) {
  if (const char *name = QUONErrName(code)) return name;
  char buf[32];
  // A code without a name keeps its number, padded to four hex digits: 0x12 gives "ERR_0x0012".
  std::snprintf(buf, sizeof buf, "ERR_0x%04X", static_cast<unsigned>(code));
  return buf;
}

std::string err_text(int code) { return QUONErrText(code); }

void before_call() {
  QLIBCErrSetEx(0, nullptr, 0);
  errno = 0;
}

int fail(std::string_view what) { return fail(what, {}); }

int fail(std::string_view what, std::string_view because) {
  // errno first: nothing below may overwrite the cause.
  const int sysErr = errno;
  const int code = QLIBCErrGet();
  const char *unit = QLIBCErrorGetFile();
  // The caller's own reason wins, then errno, then the library's text. With errno at ENOENT and
  // ERR_KEY_NOT_FOUND recorded, errno is passed over and err_text speaks.
  const std::string reason = !because.empty()                  ? std::string(because)
                             : sysErr != 0 && from_system(code) ? std::strerror(sysErr)
                             : code == ERR_NONE                 ? "failed"
                                                                : err_text(code);
  // With neither a code nor a source file recorded there is no origin to print, so the bracketed
  // part is left out.
  if (code == ERR_NONE && unit == nullptr) {
    std::fprintf(stderr, "quonctl: %.*s: %s\n", static_cast<int>(what.size()), what.data(), reason.c_str());
  } else {
    std::fprintf(stderr, "quonctl: %.*s: %s (%s at %s:%d)\n", static_cast<int>(what.size()), what.data(),
                 reason.c_str(), err_name(code).c_str(), unit != nullptr ? unit : "?", QLIBCErrorGetLine());
  }
  return kFailed;
}

int fail_because(std::string_view what, std::string_view reason) {
  std::fprintf(stderr, "quonctl: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
  return kFailed;
}

int missing(const Verb &v, std::string_view what) {
  // A missing operand is the complaint, not an option taken for one.
  late_option.clear();
  return usage_error(v, "missing operand " + std::string(what));
}

int usage_error(const Verb &v, std::string_view complaint) {
  std::fprintf(stderr, "quonctl %s: %.*s\n", v.name, static_cast<int>(complaint.size()), complaint.data());
  // The synopsis lines only: the description follows at a two-space indent.
  const std::string_view usage = v.usage;
  for (size_t at = 0; at < usage.size();) {
    size_t end = usage.find('\n', at);
    if (end == std::string_view::npos) end = usage.size();
    const std::string_view line = usage.substr(at, end - at);
    // Exactly two spaces end the synopsis: "  Prints" stops the loop, while a continuation line
    // indented by three or more is still printed.
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') break;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    at = end + 1;
  }
  if (!late_option.empty())
    std::fprintf(stderr, "Options come before the operands: %s was taken for an operand.\n", late_option.c_str());
  if (dash_dash_operand)
    std::fprintf(stderr, "\"--\" ends the options only before the first operand; later it is an operand.\n");
  std::fprintf(stderr, "Try 'quonctl help %s' for more.\n", v.name);
  return kUsage;
}

int refuse(const Verb &v, std::string_view complaint) {
  std::fprintf(stderr, "quonctl %s: %.*s\n", v.name, static_cast<int>(complaint.size()), complaint.data());
  return kUsage;
}

int no_json(const Verb &v, bool json) {
  return json ? usage_error(v, "this form has no JSON output") : kContinue;
}

}  // namespace quonctl
