#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

namespace {

// One table of the codes: name, words, and whether errno holds the cause
// when the library records the code after a failed system call.
struct Code {
  int code;
  const char *name;
  const char *text;
  bool fromSystem;
};

const Code kCodes[] = {
    {ERR_NONE, "ERR_NONE", "failed", true},
    {ERR_BUFFER_TOO_SMALL, "ERR_BUFFER_TOO_SMALL", "result does not fit the buffer", false},
    {ERR_OUT_OF_MEMORY, "ERR_OUT_OF_MEMORY", "out of memory", false},
    {ERR_PERMISSION_DENIED, "ERR_PERMISSION_DENIED", "permission denied", true},
    {ERR_LOCK_FAILED, "ERR_LOCK_FAILED", "lock not taken (held by another process?)", false},
    {ERR_UNLOCK_FAILED, "ERR_UNLOCK_FAILED", "lock not released", true},
    {ERR_NO_SUCH_FILE, "ERR_NO_SUCH_FILE", "no such file", true},
    {ERR_OPEN_FAILED, "ERR_OPEN_FAILED", "cannot open", true},
    {ERR_READ_FAILED, "ERR_READ_FAILED", "read failed", true},
    {ERR_WRITE_FAILED, "ERR_WRITE_FAILED", "write failed", true},
    {ERR_BAD_PARAMETER, "ERR_BAD_PARAMETER", "invalid argument", false},
    {ERR_KEY_NOT_FOUND, "ERR_KEY_NOT_FOUND", "not found", false},
    {ERR_KEY_EXISTS, "ERR_KEY_EXISTS", "key exists already", false},
    {ERR_SECTION_NOT_FOUND, "ERR_SECTION_NOT_FOUND", "no such section", false},
    {ERR_QUOTA_EXCEEDED, "ERR_QUOTA_EXCEEDED", "disk quota exceeded", true},
    {ERR_SEEK_FAILED, "ERR_SEEK_FAILED", "seek failed", true},
    {ERR_STAT_FAILED, "ERR_STAT_FAILED", "cannot get file status", true},
    {ERR_RENAME_FAILED, "ERR_RENAME_FAILED", "cannot replace the file", true},
    {ERR_NO_SPACE, "ERR_NO_SPACE", "no space left on device", true},
    {ERR_SYSTEM, "ERR_SYSTEM", "system call failed", true},
    {ERR_TIMEOUT, "ERR_TIMEOUT", "timed out", false},
    {ERR_FORMAT_FAILED, "ERR_FORMAT_FAILED", "formatting failed", false},
    {ERR_BAD_FORMAT, "ERR_BAD_FORMAT", "bad format", false},
    {ERR_IO, "ERR_IO", "input/output error", true},
    {ERR_UNICODE, "ERR_UNICODE", "invalid or unconvertible text", false},
    {ERR_UNKNOWN, "ERR_UNKNOWN", "unknown failure", true},
    {ERR_DB_CLOSE_FAILED, "ERR_DB_CLOSE_FAILED", "store not written back", true},
    {ERR_FORK_FAILED, "ERR_FORK_FAILED", "cannot start a process", true},
    {ERR_NOT_DIRECTORY, "ERR_NOT_DIRECTORY", "not a directory", true},
    {ERR_INTERRUPTED, "ERR_INTERRUPTED", "interrupted", true},
    {ERR_DB_OPEN_FAILED, "ERR_DB_OPEN_FAILED", "not a store file", false},
    {ERR_DB_GET_FAILED, "ERR_DB_GET_FAILED", "store read failed", true},
    {ERR_DB_PUT_FAILED, "ERR_DB_PUT_FAILED", "store write failed", true},
    {ERR_DB_DELETE_FAILED, "ERR_DB_DELETE_FAILED", "store delete failed", true},
    {ERR_DB_SEQ_FAILED, "ERR_DB_SEQ_FAILED", "no further record", false},
    {ERR_DUMP_OVERFLOW, "ERR_DUMP_OVERFLOW", "result does not fit the buffer", false},
    {ERR_NOT_PERMITTED, "ERR_NOT_PERMITTED", "operation not permitted", true},
    {ERR_CLOSE_FAILED, "ERR_CLOSE_FAILED", "close failed", true},
    {ERR_SNPRINTF_TRUNCATED, "ERR_SNPRINTF_TRUNCATED", "text too long", false},
};

const Code *find(int code) {
  for (const Code &c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace

std::string err_name(int code) {
  if (const Code *c = find(code)) return c->name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "ERR_0x%04X", static_cast<unsigned>(code));
  return buf;
}

std::string err_text(int code) {
  const Code *c = find(code);
  return c != nullptr ? c->text : "unknown error code";
}

void before_call() {
  QLIBCErrSetEx(0, nullptr, 0);
  errno = 0;
}

int fail(std::string_view what) {
  // errno first: nothing below may overwrite the cause.
  const int sysErr = errno;
  const int code = QLIBCErrGet();
  const char *unit = QLIBCErrorGetFile();
  const Code *c = find(code);
  const bool useErrno = sysErr != 0 && (c == nullptr || c->fromSystem);
  const std::string reason = useErrno ? std::strerror(sysErr) : err_text(code);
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

int usage_error(const Verb &v, std::string_view complaint) {
  std::fprintf(stderr, "quonctl %s: %.*s\n", v.name, static_cast<int>(complaint.size()), complaint.data());
  // The synopsis lines only: the description follows at a two-space indent.
  const std::string_view usage = v.usage;
  for (size_t at = 0; at < usage.size();) {
    size_t end = usage.find('\n', at);
    if (end == std::string_view::npos) end = usage.size();
    const std::string_view line = usage.substr(at, end - at);
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') break;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    at = end + 1;
  }
  std::fprintf(stderr, "Try 'quonctl help %s' for more.\n", v.name);
  return kUsage;
}

int no_json(const Verb &v, bool json) {
  return json ? usage_error(v, "this form has no JSON output") : kContinue;
}

}  // namespace quonctl
