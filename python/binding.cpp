#include "binding.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace qpy {

PyObject *g_error = nullptr;
unsigned long g_mainThread = 0;

namespace {

void no_nul(std::string_view s, const char *what) {
  if (s.find('\0') != std::string_view::npos)
    throw py::value_error(std::string(what) + " holds a NUL byte");
}

std::string bytes_of(PyObject *b) {
  char *p = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(b, &p, &n) < 0) throw py::error_already_set();
  return std::string(p, static_cast<size_t>(n));
}

}  // namespace

std::string path_arg(py::handle h, const char *what) {
  // os.fspath, then the file system's encoding: what open() would pass.
  PyObject *fs = PyOS_FSPath(h.ptr());
  if (fs == nullptr) throw py::error_already_set();
  py::object p = py::reinterpret_steal<py::object>(fs);
  std::string out;
  if (PyUnicode_Check(fs)) {
    PyObject *enc = PyUnicode_EncodeFSDefault(fs);
    if (enc == nullptr) throw py::error_already_set();
    py::object e = py::reinterpret_steal<py::object>(enc);
    out = bytes_of(enc);
  } else {
    out = bytes_of(fs);
  }
  no_nul(out, what);
  return out;
}

std::string text_arg(py::handle h, const char *what) {
  std::string out;
  if (PyUnicode_Check(h.ptr())) {
    PyObject *enc = PyUnicode_AsEncodedString(h.ptr(), "utf-8", "surrogateescape");
    if (enc == nullptr) throw py::error_already_set();
    py::object e = py::reinterpret_steal<py::object>(enc);
    out = bytes_of(enc);
  } else if (PyBytes_Check(h.ptr())) {
    out = bytes_of(h.ptr());
  } else {
    throw py::type_error(std::string(what) + " must be str or bytes, not " +
                         std::string(Py_TYPE(h.ptr())->tp_name));
  }
  no_nul(out, what);
  return out;
}

std::string data_arg(py::handle h, const char *what) {
  if (PyUnicode_Check(h.ptr())) {
    Py_ssize_t n = 0;
    const char *s = PyUnicode_AsUTF8AndSize(h.ptr(), &n);
    if (s == nullptr) throw py::error_already_set();
    return std::string(s, static_cast<size_t>(n));
  }
  if (PyBytes_Check(h.ptr()))
    return std::string(PyBytes_AS_STRING(h.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(h.ptr())));
  if (PyObject_CheckBuffer(h.ptr())) {
    py::buffer_info b = py::reinterpret_borrow<py::buffer>(h).request();
    return std::string(static_cast<const char *>(b.ptr), static_cast<size_t>(b.size * b.itemsize));
  }
  throw py::type_error(std::string(what) + " must be bytes or str, not " + Py_TYPE(h.ptr())->tp_name);
}

bool opt_text_arg(py::handle h, const char *what, std::string *out) {
  if (h.is_none()) return false;
  *out = text_arg(h, what);
  return true;
}

py::str text_out(const char *s, size_t n) {
  PyObject *o = PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(n), "surrogateescape");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

void clear_state() {
  QLIBCErrSetEx(ERR_NONE, nullptr, 0);
  errno = 0;
}

Outcome take_state() {
  Outcome o;
  o.sys = errno;
  o.code = QLIBCErrGet();
  o.unit = QLIBCErrorGetFile();
  o.line = QLIBCErrorGetLine();
  return o;
}

namespace {

// The errno a code stands for; codes of a failed system call keep the
// errno the call left, when it left one.
int errno_for(const Outcome &o) {
  switch (o.code) {
    case ERR_NO_SUCH_FILE: return ENOENT;
    case ERR_PERMISSION_DENIED: return EACCES;
    case ERR_OUT_OF_MEMORY: return ENOMEM;
    case ERR_TIMEOUT: return ETIMEDOUT;
    case ERR_NO_SPACE: return ENOSPC;
    case ERR_NOT_DIRECTORY: return ENOTDIR;
    case ERR_INTERRUPTED: return EINTR;
    case ERR_NOT_PERMITTED: return EPERM;
    case ERR_QUOTA_EXCEEDED: return EDQUOT;
    case ERR_IO: return EIO;
    case ERR_KEY_EXISTS: return EEXIST;
    case ERR_BAD_PARAMETER: return EINVAL;
    case ERR_NONE:
    case ERR_OPEN_FAILED:
    case ERR_READ_FAILED:
    case ERR_WRITE_FAILED:
    case ERR_STAT_FAILED:
    case ERR_RENAME_FAILED:
    case ERR_SEEK_FAILED:
    case ERR_SYSTEM:
    case ERR_LOCK_FAILED:
    case ERR_UNLOCK_FAILED:
    case ERR_FORK_FAILED:
    case ERR_CLOSE_FAILED:
    case ERR_DB_OPEN_FAILED:
    case ERR_DB_CLOSE_FAILED:
    case ERR_DB_GET_FAILED:
    case ERR_DB_PUT_FAILED:
    case ERR_DB_DELETE_FAILED:
    case ERR_DB_SEQ_FAILED:
      return o.sys;
    default:
      return 0;
  }
}

[[noreturn]] void raise_with(int code, const char *unit, int line, int err, const std::string &text,
                             std::string_view subject) {
  py::object eno = err != 0 ? py::object(py::int_(err)) : py::object(py::none());
  py::object subj = subject.empty() ? py::object(py::none()) : py::object(text_out(subject.data(), subject.size()));
  py::object inst = py::reinterpret_borrow<py::object>(g_error)(eno, py::str(text), subj);
  inst.attr("code") = code;
  const char *name = QUONErrName(code);
  inst.attr("name") = name != nullptr ? py::object(py::str(name)) : py::object(py::none());
  inst.attr("unit") = unit != nullptr ? py::object(py::str(unit)) : py::object(py::none());
  inst.attr("line") = line;
  PyErr_SetObject(g_error, inst.ptr());
  throw py::error_already_set();
}

}  // namespace

void raise_error(const Outcome &o, std::string_view subject) {
  int err = errno_for(o);
  std::string text = QUONErrText(o.code);
  if (o.code == ERR_NONE) text = err != 0 ? std::strerror(err) : "the call failed without a reason recorded";
  raise_with(o.code, o.unit, o.line, err, text, subject);
}

void raise_own(int code, const std::string &text, std::string_view subject) {
  raise_with(code, nullptr, 0, 0, text, subject);
}

void raise_value(const std::string &reason) { throw py::value_error(reason); }

std::string refusal(const std::string *section, const std::string &key, const std::string *value,
                    bool bareFormat) {
  const char *why = QUONFilePairRefusal(section != nullptr ? section->c_str() : nullptr, key.c_str(),
                                        value != nullptr ? value->c_str() : nullptr);
  if (why != nullptr) return why;
  if (bareFormat && value != nullptr && QUONFileValueNeedsQuotes(value->c_str()) == 1)
    return "value does not read back in the bare key=value format: use quoted=True";
  return {};
}

void raise_write(const Outcome &o, std::string_view subject, const std::string &reason) {
  if (o.code == ERR_BAD_PARAMETER && !reason.empty()) raise_value(reason);
  raise_error(o, subject);
}

ListPtr::ListPtr() : p(QLIBCSzListAlloc(0)) {
  if (p == nullptr) throw std::bad_alloc();
}
HashPtr::HashPtr() : p(QLIBCSzHashAlloc(0)) {
  if (p == nullptr) throw std::bad_alloc();
}

py::list list_out(const SzList *l) {
  py::list out;
  for (int i = 0; l != nullptr && i < l->nItem; ++i) {
    const char *s = QLIBCSzListGet(l, i);
    out.append(text_out(s != nullptr ? s : ""));
  }
  return out;
}

py::dict hash_out(const SzHash *h) {
  py::dict out;
  for (int i = 0; h != nullptr && i < h->nSlot; ++i)
    if (h->pair[i].pszKey != nullptr) out[text_out(h->pair[i].pszKey)] = text_out(h->pair[i].pszValue);
  return out;
}

void list_in(ListPtr &l, py::handle items, const char *what) {
  for (py::handle it : py::iter(items)) {
    std::string s = text_arg(it, what);
    Outcome o;
    if (call([&] { return QLIBCSzListPush(&l.p, s.c_str()); }, &o) < 0) raise_error(o);
  }
}

void hash_in(HashPtr &h, py::handle mapping, const char *what) {
  py::object items = mapping.attr("items")();
  for (py::handle kv : py::iter(items)) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(kv);
    std::string k = text_arg(t[0], what);
    std::string v = text_arg(t[1], what);
    Outcome o;
    if (call([&] { return QLIBCSzHashSetValue(&h.p, k.c_str(), v.c_str()); }, &o) < 0) raise_error(o);
  }
}

double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_interruptible(double seconds) {
  if (seconds <= 0) return;
  {
    py::gil_scoped_release release;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);  // a signal cuts it short: checked below
  }
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace qpy
