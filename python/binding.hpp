// Shared helpers of the Python module: argument conversion, the module's
// exception and the calls around the C interface.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <quoncore.h>

namespace py = pybind11;

namespace qpy {

// quoncore.Error, created once at import.
extern PyObject *g_error;
// The interpreter's main thread, the one Python runs signal handlers in.
extern unsigned long g_mainThread;

// A path argument: str (encoded as the file system does, surrogateescape),
// bytes or os.PathLike. A NUL byte is a ValueError.
std::string path_arg(py::handle h, const char *what = "path");
// A text argument: str as UTF-8 with surrogateescape, or bytes as given.
std::string text_arg(py::handle h, const char *what);
// Binary data: bytes or any buffer as given, str as UTF-8 (strict); NUL
// bytes allowed.
std::string data_arg(py::handle h, const char *what);
// The same for an optional argument: None gives false.
bool opt_text_arg(py::handle h, const char *what, std::string *out);
// UTF-8 bytes to str, bytes that are no UTF-8 kept through surrogateescape.
py::str text_out(const char *s, size_t n);
inline py::str text_out(const char *s) { return text_out(s, std::char_traits<char>::length(s)); }

// The error state a call leaves: cleared first, so a failure that records
// nothing is not taken for an older one; errno read right after the call.
struct Outcome {
  int code = 0;
  const char *unit = nullptr;
  int line = 0;
  int sys = 0;
};
void clear_state();
Outcome take_state();

// Runs f with the error state cleared, keeping the GIL (calls on static
// state, and calls too short to be worth a release).
template <class F> auto call(F &&f, Outcome *out) {
  clear_state();
  auto r = f();
  *out = take_state();
  return r;
}
// The same with the GIL released: calls that may block and are safe beside
// other threads.
template <class F> auto call_nogil(F &&f, Outcome *out) {
  py::gil_scoped_release release;
  return call(static_cast<F &&>(f), out);
}

// Raises quoncore.Error for an outcome (subject: a file name or what was
// asked for, may be empty).
[[noreturn]] void raise_error(const Outcome &o, std::string_view subject = {});
// quoncore.Error for a condition the module finds itself.
[[noreturn]] void raise_own(int code, const std::string &text, std::string_view subject = {});
// ValueError with a reason, for input the library refused to store.
[[noreturn]] void raise_value(const std::string &reason);

// Why the library's writers refuse a pair, in its own words
// (QUONFilePairRefusal): section NULL for a key/value file, value NULL for
// the key alone; with bareFormat, also a value that the default pair format
// cannot write back whole. Empty when the pair is writable.
std::string refusal(const std::string *section, const std::string &key, const std::string *value,
                    bool bareFormat = false);
// Raises ValueError for a writer's refusal when one of the reasons above
// applies, else quoncore.Error.
[[noreturn]] void raise_write(const Outcome &o, std::string_view subject, const std::string &reason);

// Containers at the boundary.
struct ListPtr {
  SzList *p = nullptr;
  ListPtr();
  ~ListPtr() { QLIBCSzListFree(p); }
  ListPtr(const ListPtr &) = delete;
  ListPtr &operator=(const ListPtr &) = delete;
};
struct HashPtr {
  SzHash *p = nullptr;
  HashPtr();
  ~HashPtr() { QLIBCSzHashFree(p); }
  HashPtr(const HashPtr &) = delete;
  HashPtr &operator=(const HashPtr &) = delete;
};
py::list list_out(const SzList *l);
py::dict hash_out(const SzHash *h);
// Fills a list from an iterable of str/bytes.
void list_in(ListPtr &l, py::handle items, const char *what);
// Fills a table from a mapping of str/bytes.
void hash_in(HashPtr &h, py::handle mapping, const char *what);

// Waits in slices so that signals (Ctrl-C) reach Python: runs attempt()
// with the GIL released until it returns true or the deadline passes;
// timeout < 0: no limit. Returns false on timeout. attempt() must not block
// for long.
double monotonic();
void sleep_interruptible(double seconds);

void register_files(py::module_ &m);
void register_proc(py::module_ &m);
void register_store(py::module_ &m);
void register_text(py::module_ &m);
void register_info(py::module_ &m);

}  // namespace qpy
