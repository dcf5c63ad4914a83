// Unicode and code pages, Base64, sealing, string splitting.
//
// The Unicode calls share the library's cached collator and converters (a
// converter serves one conversion at a time) and the locale re-initialisation
// closes the collator under any comparison: they all keep the GIL, which
// serialises them for Python callers. They are short and never block.
#include "binding.hpp"

#include <unicode/umachine.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qpy {
namespace {

unsigned int codepage_arg(py::handle cp) {
  if (PyLong_Check(cp.ptr())) {
    long v = cp.cast<long>();
    if (v < 0 || v >= QUON_CODEPAGE_COUNT) throw py::value_error("code-page id outside 0.." + std::to_string(QUON_CODEPAGE_COUNT - 1));
    return static_cast<unsigned int>(v);
  }
  std::string name = text_arg(cp, "code page");
  // A code page's own name ("windows-1252", "cp1253", "utf-8"), else a
  // setting's value name ("enu", "jpn").
  int id = QUONCodePageId(name.c_str());
  if (id < 0) id = QLIBCCodepageValueParse(CODEPAGE_TYPE_SYSTEM, name.c_str());
  if (id < 0) throw py::value_error("unknown code-page name: " + name);
  return static_cast<unsigned int>(id);
}

// Copy-if-fits results: measured first, then copied.
template <class F> std::string measured(F f, std::string_view subject) {
  Outcome o;
  int len = call([&] { return f(nullptr, 0); }, &o);
  if (len < 0) raise_error(o, subject);
  std::string out(static_cast<size_t>(len) + 1, '\0');
  len = call([&] { return f(out.data(), static_cast<int>(out.size())); }, &o);
  if (len < 0) raise_error(o, subject);
  out.resize(static_cast<size_t>(len));
  return out;
}

py::str to_utf8(py::handle data, py::handle cp) {
  std::string in = text_arg(data, "data");
  unsigned int id = codepage_arg(cp);
  std::string out = measured([&](char *b, int n) { return QLIBCUnicodeStrCPToUTF8(id, in.c_str(), b, n); }, {});
  return text_out(out.data(), out.size());
}

py::bytes from_utf8(py::handle text, py::handle cp) {
  std::string in = text_arg(text, "text");
  unsigned int id = codepage_arg(cp);
  return py::bytes(measured([&](char *b, int n) { return QLIBCUnicodeStrUTF8ToCP(id, in.c_str(), b, n); }, {}));
}

py::str utf16_to_utf8(py::handle data) {
  if (!PyBytes_Check(data.ptr())) throw py::type_error("data must be bytes");
  std::string in(PyBytes_AS_STRING(data.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(data.ptr())));
  in.append(2, '\0');
  std::string out = measured([&](char *b, int n) { return QLIBCUnicodeStrUTF16ToUTF8(in.data(), b, n); }, {});
  return text_out(out.data(), out.size());
}

py::str upper(py::handle text) {
  std::string in = text_arg(text, "text");
  std::string out = measured([&](char *b, int n) { return QLIBCUnicodeUTF8StrUpper(in.c_str(), b, n); }, {});
  return text_out(out.data(), out.size());
}

int compare(py::handle a, py::handle b, bool caseless) {
  std::string x = text_arg(a, "a"), y = text_arg(b, "b");
  Outcome o;
  int rc = call([&] { return caseless ? QLIBCUnicodeUTF8StrCaseCmp(x.c_str(), y.c_str())
                                      : QLIBCUnicodeUTF8StrCmp(x.c_str(), y.c_str()); }, &o);
  if (rc == -2) raise_error(o);
  return rc;
}

int char_count(py::handle text) {
  std::string in = text_arg(text, "text");
  Outcome o;
  int rc = call([&] { return QLIBCUnicodeUTF8StrCountChar(in.c_str()); }, &o);
  if (rc < 0) raise_error(o);
  return rc;
}

py::str normalize(py::handle text) {
  std::string in = text_arg(text, "text");
  std::vector<char> out(in.size() * 3 + 16);
  for (;;) {
    Outcome o;
    int rc = call([&] { return QLIBCUnicodeUTF8StrNormalize(in.c_str(), out.data(), static_cast<int>(out.size())); }, &o);
    if (rc == 0) return text_out(out.data());
    if (o.code != ERR_BUFFER_TOO_SMALL || out.size() > (1u << 28)) raise_error(o);
    out.assign(out.size() * 2, '\0');
  }
}

int forward(py::handle text, int n) {
  std::string in = text_arg(text, "text");
  Outcome o;
  const char *p = call([&] { return QLIBCUnicodeUTF8ForwardNChar(in.c_str(), n); }, &o);
  if (p == nullptr) raise_error(o);
  return static_cast<int>(p - in.c_str());
}

py::str punycode(py::handle text) {
  py::str s = py::reinterpret_borrow<py::str>(text);
  if (!PyUnicode_Check(text.ptr())) throw py::type_error("text must be str");
  py::bytes u16 = py::reinterpret_steal<py::bytes>(PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "strict"));
  if (!u16) throw py::error_already_set();
  std::string raw = u16;
  std::vector<UChar> in(raw.size() / 2 + 1, 0);
  std::memcpy(in.data(), raw.data(), raw.size());
  std::vector<UChar> out(in.size() * 4 + 64, 0);
  Outcome o;
  int len = call([&] { return QLIBCUnicodeStrUTF16ToPunycode(in.data(), out.data(), static_cast<int>(out.size())); }, &o);
  if (len < 0) raise_error(o);
  std::string ascii;
  for (int i = 0; i < len; ++i) ascii.push_back(static_cast<char>(out[static_cast<size_t>(i)]));
  return py::str(ascii);
}

// ---- Base64 ----

py::str b64encode(py::handle data, bool stopAtNul) {
  std::string in = data_arg(data, "data");
  if (in.size() > 1500000000u) throw py::value_error("data too long");
  std::vector<char> out((in.size() + 2) / 3 * 4 + 1);
  QLIBCBase64SzEncodeFull(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()),
                          stopAtNul ? 1 : 0);
  return py::str(out.data());
}

py::str b64encode_static(py::handle data, bool stopAtNul) {
  // The library's fixed result buffer: copied before the GIL is let go.
  std::string in = data_arg(data, "data");
  if (in.size() > 1500000000u) throw py::value_error("data too long");
  const char *r = stopAtNul ? QLIBCBase64SzEncodeOneLine(in.data(), static_cast<int>(in.size()))
                            : QLIBCBase64SzEncodeBuffer(in.data(), static_cast<int>(in.size()));
  return py::str(r != nullptr ? r : "");
}

py::bytes b64decode(py::handle text, bool strict) {
  std::string in = text_arg(text, "text");
  std::vector<char> out(in.size() / 4 * 3 + 3);
  size_t cb = out.size();
  int ok = QLIBCBase64Decode(in.data(), in.size(), out.data(), &cb);
  if (!ok && strict) throw py::value_error("not valid Base64 (length a multiple of 4, padding only at the end)");
  return py::bytes(out.data(), cb);
}

// ---- sealing ----

py::str seal(py::handle text) {
  std::string in = text_arg(text, "text");
  std::vector<char> out((in.size() + 2) / 3 * 4 + 1);
  Outcome o;
  if (call([&] { return QLIBCCryptSzEncrypt(in.c_str(), out.data(), out.size()); }, &o) == nullptr) raise_error(o);
  return py::str(out.data());
}

py::str unseal(py::handle text) {
  std::string in = text_arg(text, "sealed text");
  std::vector<char> out(in.size() * 3 / 4 + 1);
  Outcome o;
  if (call([&] { return QLIBCCryptSzDecrypt(in.c_str(), out.data(), out.size()); }, &o) == nullptr) {
    if (o.code == ERR_BAD_FORMAT) raise_value("not sealed text (length a multiple of 4, Base64)");
    raise_error(o);
  }
  return text_out(out.data());
}

py::bytes rotor(py::handle data) {
  std::string in = data_arg(data, "data");
  std::vector<char> out(in.size() + 1);
  size_t cb = out.size();
  if (QLIBCCryptBufCrypt(in.data(), in.size(), out.data(), &cb) < 0) raise_own(ERR_BAD_PARAMETER, "rotor transform failed");
  return py::bytes(out.data(), cb);
}

// ---- strings ----

py::str trim(py::handle text, py::handle chars) {
  std::string in = text_arg(text, "text"), set;
  bool hasSet = opt_text_arg(chars, "chars", &set);
  Outcome o;
  int n = call([&] { return QLIBCStrTrim(in.data(), nullptr, hasSet ? set.c_str() : nullptr); }, &o);
  if (n < 0) raise_error(o);
  return text_out(in.c_str(), static_cast<size_t>(n));
}

py::str trim_quotes(py::handle text) {
  std::string in = text_arg(text, "text");
  Outcome o;
  int n = call([&] { return QLIBCStrTrimSpace(in.data(), nullptr); }, &o);
  if (n < 0) raise_error(o);
  return text_out(in.c_str(), static_cast<size_t>(n));
}

py::str colon(py::handle text, bool encode) {
  std::string in = text_arg(text, "text");
  std::vector<char> out(in.size() * 2 + 1);
  Outcome o;
  int n = call([&] {
    return encode ? QLIBCStrEncodeColon(in.c_str(), out.data(), static_cast<int>(out.size() - 1))
                  : QLIBCStrDecodeColon(in.c_str(), out.data(), static_cast<int>(out.size() - 1));
  }, &o);
  if (n < 0) raise_error(o);
  return text_out(out.data(), static_cast<size_t>(n));
}

py::list split(py::handle text, py::handle delims, bool keepEmpty) {
  std::string in = text_arg(text, "text"), d = text_arg(delims, "delims");
  ListPtr l;
  Outcome o;
  int rc = call([&] { return keepEmpty ? QLIBCStrSep(in.c_str(), d.c_str(), &l.p) : QLIBCStrTok(in.c_str(), d.c_str(), &l.p); }, &o);
  if (rc < 0) raise_error(o);
  return list_out(l.p);
}

py::tuple split_pair(py::handle text) {
  std::string in = text_arg(text, "text");
  ListPtr l;
  Outcome o;
  if (call([&] { return QLIBCStrSepPair(in.c_str(), &l.p); }, &o) < 0) {
    if (o.code == ERR_BAD_PARAMETER) raise_value("no key=value pair (no '=' or an empty key)");
    raise_error(o);
  }
  return py::make_tuple(text_out(QLIBCSzListGet(l.p, 0)), text_out(QLIBCSzListGet(l.p, 1)));
}

}  // namespace

void register_text(py::module_ &m) {
  using py::arg;
  m.def("to_utf8", &to_utf8, arg("data"), arg("codepage"),
        "Text in a code page (an id, a code page's name such as \"windows-1252\" or a setting's value\n"
        "name such as \"enu\") to str.");
  m.def("from_utf8", &from_utf8, arg("text"), arg("codepage"), "str to bytes in a code page.");
  m.def("utf16_to_utf8", &utf16_to_utf8, arg("data"), "UTF-16 bytes beginning with a byte-order mark to str.");
  m.def("upper", &upper, arg("text"), "Root-locale full upper-casing (\"ß\" becomes \"SS\").");
  m.def("compare", [](py::handle a, py::handle b) { return compare(a, b, false); }, arg("a"), arg("b"),
        "Root-collation order of two texts: -1, 0 or 1.");
  m.def("casecompare", [](py::handle a, py::handle b) { return compare(a, b, true); }, arg("a"), arg("b"),
        "Root-collation order of the full upper-case forms: -1, 0 or 1.");
  m.def("char_count", &char_count, arg("text"), "Number of code points of UTF-8 text (quoncore.Error if ill-formed).");
  m.def("normalize", &normalize, arg("text"), "NFC of the text.");
  m.def("forward", &forward, arg("text"), arg("n"),
        "Byte offset N characters into UTF-8 TEXT (its length when shorter).");
  m.def("is_utf8", [](py::handle t) { std::string s = text_arg(t, "data"); return QLIBCUnicodeIsUTF8(s.c_str()) == 1; },
        arg("data"), "True when every lead byte has the continuation bytes its pattern asks for.");
  m.def("punycode", &punycode, arg("text"), "Punycode of the text (no \"xn--\" prefix).");
  m.def("codepages", [] {
    py::list out;
    for (int id = 0; id < QUONCodePageCount(); ++id) {
      py::dict d;
      d["id"] = id;
      d["converter"] = py::str(QUONCodePageName(id));
      d["charset"] = py::str(QUONCodePageCharset(id));
      out.append(d);
    }
    return out;
  }, "The code-page table: id, the converter it opens and the usual name of its code page.");
  m.def("codepage_by_name", [](py::handle name) -> py::object {
    std::string n = text_arg(name, "name");
    Outcome o;
    int id = call([&] { return QUONCodePageId(n.c_str()); }, &o);
    if (id < 0 && o.code != ERR_KEY_NOT_FOUND) raise_error(o, n);
    return id < 0 ? py::object(py::none()) : py::object(py::int_(id));
  }, arg("name"),
        "The id of a code page by name (\"windows-1253\", \"cp1253\", \"win_greek\", \"utf-8\"), or None.");
  m.def("reinit_locale", [] { QLIBCUnicodeReInitLocale(); }, "Close the collator; the next comparison opens a new one.");
  m.def("codepage_id", [](py::handle name, int type) -> py::object {
    std::string n = text_arg(name, "name");
    Outcome o;
    int id = call([&] { return QLIBCCodepageValueParse(type, n.c_str()); }, &o);
    if (id < 0 && o.code != ERR_NONE) raise_error(o, n);
    return id < 0 ? py::object(py::none()) : py::object(py::int_(id));
  }, arg("name"), arg("type") = CODEPAGE_TYPE_SYSTEM,
        "The code-page id of a setting's value name (\"utf8\", \"enu\", ...) for a CODEPAGE_* type; None if unknown.");
  m.def("codepage", [](int type) {
    unsigned int id = 0;
    Outcome o;
    if (call_nogil([&] { return QLIBCCodePageGet(type, &id); }, &o) < 0) raise_error(o, "/etc/quoninfo.conf");
    return id;
  }, arg("type") = CODEPAGE_TYPE_SYSTEM, "The code-page id of the installation's setting of a CODEPAGE_* type.");
  m.def("set_codepage", [](py::handle name, int type) {
    std::string n = text_arg(name, "name");
    Outcome o;
    if (call_nogil([&] { return QLIBCCodePageSet(type, n.c_str()); }, &o) < 0) {
      if (o.code == ERR_BAD_PARAMETER) raise_value("not a code-page setting name for that type: " + n);
      raise_error(o, "/etc/quoninfo.conf");
    }
  }, arg("name"), arg("type") = CODEPAGE_TYPE_SYSTEM,
        "Store NAME as the setting of type CODEPAGE_SYSTEM or CODEPAGE_MEDIA_SERVICE.");

  m.def("b64encode", &b64encode, arg("data"), py::kw_only(), arg("stop_at_nul") = false,
        "Standard Base64 with '=' padding and no line breaks; stop_at_nul ends at a group beginning with a 0 byte.");
  m.def("b64encode_short", &b64encode_static, arg("data"), py::kw_only(), arg("stop_at_nul") = false,
        "As b64encode through the library's one static buffer: at most 3068 characters, longer input cut off.");
  m.def("b64decode", &b64decode, arg("text"), py::kw_only(), arg("strict") = true,
        "Decode Base64 (no white space). strict=False returns the bytes before the first fault\n"
        "instead of raising ValueError.");
  m.def("b64_char", [](int v) { return std::string(1, QLIBCBase64Table(v)); }, arg("value"),
        "The Base64 alphabet's character for VALUE & 63.");
  m.def("seal", &seal, arg("text"), "Seal a short text (rotor cipher, then Base64): obscuring, not protection.");
  m.def("unseal", &unseal, arg("sealed"), "Open sealed text again.");
  m.def("rotor", &rotor, arg("data"), "The rotor transform of DATA (its own inverse).");
  m.def("print_banner", [] {
    py::module_::import("sys").attr("stdout").attr("flush")();
    QLIBCCopyright();
    std::fflush(stdout);
  }, "Print the library's banner line to the process's standard output.");

  m.def("trim", &trim, arg("text"), arg("chars") = py::none(), "TEXT without CHARS (default blanks and line ends) at both ends.");
  m.def("trim_quotes", &trim_quotes, arg("text"), "TEXT trimmed of blanks and line ends, then of one pair of enclosing double quotes.");
  m.def("encode_colon", [](py::handle t) { return colon(t, true); }, arg("text"), "':' escaped as \";,\" and ';' as \";;\".");
  m.def("decode_colon", [](py::handle t) { return colon(t, false); }, arg("text"), "Undo encode_colon.");
  m.def("split_tokens", [](py::handle t, py::handle d) { return split(t, d, false); }, arg("text"), arg("delims"),
        "The non-empty tokens of TEXT cut at any of DELIMS.");
  m.def("split_fields", [](py::handle t, py::handle d) { return split(t, d, true); }, arg("text"), arg("delims"),
        "Every field of TEXT cut at any of DELIMS, empty ones included.");
  m.def("sort", [](py::handle items, bool caseless) {
    ListPtr l;
    list_in(l, items, "item");
    Outcome o;
    call([&] {
      QLIBCSzListSortItems(l.p, caseless ? SZLIST_SORT_CASELESS : SZLIST_SORT_STRCMP);
      return 0;
    }, &o);
    if (QLIBCSzListSorted(l.p) == 0) raise_error(o);
    return list_out(l.p);
  }, arg("items"), py::kw_only(), arg("caseless") = false,
        "ITEMS sorted as the library's sorted lists are: bytewise, or caseless=True by the UTF-8\n"
        "by the Unicode upper-case forms.");
  m.def("split_pair", &split_pair, arg("text"), "\"key=value\" as a trimmed (key, value) pair.");

  m.attr("CP_UTF8") = QUON_CP_UTF8;
  m.attr("CP_UTF16") = QUON_CP_UTF16;
  m.attr("CODEPAGE_COUNT") = QUON_CODEPAGE_COUNT;
  m.attr("CODEPAGE_SYSTEM") = CODEPAGE_TYPE_SYSTEM;
  m.attr("CODEPAGE_SYSTEM_LEGACY") = CODEPAGE_TYPE_SYSTEM_LEGACY;
  m.attr("CODEPAGE_SYSTEM_MAC") = CODEPAGE_TYPE_SYSTEM_MAC;
  m.attr("CODEPAGE_MEDIA_SERVICE") = CODEPAGE_TYPE_MEDIA_SERVICE;
}

}  // namespace qpy
