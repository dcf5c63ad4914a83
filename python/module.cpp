// The quoncore extension module: the C interface of libquoncore for Python.
// The package's __init__.py builds the mapping, context-manager and result
// classes on top of what is defined here.
#include "binding.hpp"

#include <pybind11/eval.h>

namespace {

// quoncore.Error: an OSError carrying the library's error state.
const char *kErrorClass = R"PY(
class Error(OSError):
    """A failure the library reported.

    errno is the system's error number where the failure has one, else None;
    strerror the code in words (QUONErrText); filename the file or subject;
    code the ERR_* value, name its name, unit and line where the library
    recorded it.
    """

    code = 0
    name = None
    unit = None
    line = 0

    def __str__(self):
        text = self.strerror or ""
        if self.filename is not None:
            text = f"{self.filename}: {text}"
        if self.name is not None and self.name != "ERR_NONE":
            where = f" at {self.unit}:{self.line}" if self.unit else ""
            text = f"{text} ({self.name}{where})"
        return text

Error.__module__ = "quoncore"
)PY";

}  // namespace

PYBIND11_MODULE(_quoncore, m) {
  m.doc() = "The C interface of libquoncore; use the quoncore package.";
  py::dict ns;
  ns["__builtins__"] = py::module_::import("builtins");
  py::exec(kErrorClass, ns);
  qpy::g_error = ns["Error"].ptr();
  Py_INCREF(qpy::g_error);  // held for the life of the process
  m.attr("Error") = ns["Error"];
  qpy::g_mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  m.def("err_text", [](int code) { return py::str(QUONErrText(code)); }, py::arg("code"),
        "An ERR_* code in words.");
  m.def("err_name", [](int code) -> py::object {
    const char *n = QUONErrName(code);
    return n != nullptr ? py::object(py::str(n)) : py::object(py::none());
  }, py::arg("code"), "An ERR_* code's name, or None for a value that is no code.");

  qpy::register_files(m);
  qpy::register_proc(m);
  qpy::register_store(m);
  qpy::register_text(m);
  qpy::register_info(m);

#define QPY_CONST(name, value) m.attr(name) = value
  QPY_CONST("MATCH_ALL", LINE_MATCH_ALL);
  QPY_CONST("MATCH_PREFIX", LINE_MATCH_PREFIX);
  QPY_CONST("MATCH_SUFFIX", LINE_MATCH_SUFFIX);
  QPY_CONST("MATCH_CASELESS", LINE_MATCH_CASELESS);
  QPY_CONST("ADD_AFTER", LINE_ADD_AFTER);
  QPY_CONST("LOCK_DIR", QUON_LOCK_DIR);
#undef QPY_CONST
  // Every ERR_* code under its name.
  for (int code = 0; code < 0x10000; code += 0x100)
    if (const char *n = QUONErrName(code)) m.attr(n) = code;
}
