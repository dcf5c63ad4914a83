// Information files and capability flags.
//
// The capability answers are remembered by the library in process-wide
// state whose first-call races are harmless; the calls keep the GIL all the
// same, as they are short.
#include "binding.hpp"
#include "capabilities.hpp"

#include <vector>

namespace qpy {
namespace {

using Flag = quon_caps::Entry;
using quon_caps::kFlags;
using quon_caps::kLimits;

}  // namespace

void register_info(py::module_ &m) {
  using py::arg;
  m.def("capabilities", [] {
    py::dict d;
    for (const Flag &f : kFlags) d[f.name] = f.fn() == 1;
    return d;
  }, "Every capability and edition flag of this machine as a dict of bools.");
  m.def("limits", [] {
    py::dict d;
    for (const Flag &f : kLimits) d[f.name] = f.fn();
    return d;
  }, "The model's counts: MaxDisk, MaxLanPort, MaxSysRaidDisk.");
  m.def("supports", [](py::handle key) {
    std::string k = text_arg(key, "key");
    return QLIBCSupportGet(k.c_str()) == 1;
  }, arg("key"), "True when KEY's factory value is \"yes\" in any letter case.");
  m.def("info_set", [](py::handle key, py::handle value) {
    std::string k = text_arg(key, "key"), v = text_arg(value, "value");
    Outcome o;
    if (call_nogil([&] { return QLIBCINFOSetKeyValue(k.c_str(), v.c_str()); }, &o) < 0) {
      raise_write(o, "/etc/quoninfo.conf", refusal(nullptr, k, &v));
    }
  }, arg("key"), arg("value"), "Store KEY=\"VALUE\" in the current information file under its lock.");
  m.def("info_remove", [](py::handle key) {
    std::string k = text_arg(key, "key");
    Outcome o;
    int rc = call_nogil([&] { return QLIBCINFORemoveKey(k.c_str()); }, &o);
    if (rc < 0) raise_error(o, "/etc/quoninfo.conf");
    return rc;
  }, arg("key"), "Remove KEY from the current information file under its lock; the lines removed.");
  m.def("pxm_timeout", [] {
    int v;
    {
      py::gil_scoped_release r;
      v = QLIBCConfGetPXMTimeout();
    }
    if (v < 0) {
      Outcome o;
      o.sys = ENOENT;
      raise_error(o, "/etc/quoninfo.conf");
    }
    return v;
  }, "The pxmtimeout setting (15 when missing or not positive).");
  m.def("set_pxm_timeout", [](int t) {
    Outcome o;
    if (call_nogil([&] { return QLIBCConfSetPXMTimeout(t); }, &o) < 0) {
      if (o.code == ERR_BAD_PARAMETER) raise_value("the timeout must be at least 1");
      raise_error(o, "/etc/quoninfo.conf");
    }
  }, arg("timeout"), "Store the pxmtimeout setting.");
  m.def("mirror_info", [](py::handle key) {
    std::string k = text_arg(key, "key");
    Outcome o;
    if (call_nogil([&] { return QLIBCInfoCopyKeyValToTmp(k.c_str()); }, &o) < 0) raise_error(o, "/tmp/" + k);
  }, arg("key"), "Copy KEY's current value to its mirror file /tmp/KEY.");
  m.def("mirrored_info", [](py::handle key) -> py::object {
    std::string k = text_arg(key, "key");
    std::vector<char> out(256);
    Outcome o;
    if (call_nogil([&] { return QLIBCInfoGetKeyValFromTmp(k.c_str(), out.data(), static_cast<unsigned int>(out.size())); }, &o) < 0) {
      if (o.code == ERR_BAD_PARAMETER) raise_error(o, k);
      return py::none();
    }
    return text_out(out.data());
  }, arg("key"), "The first line of KEY's mirror file, or None when it is missing or not trusted.");
}

}  // namespace qpy
