// The format-keeping section edits on any text: setting a key must leave a
// text in which the key reads back as set, every other section reads as
// before, and removing the key again makes it vanish; nothing reads out of
// bounds. The input's head gives section, key and value ("s\x01k\x01v").
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "file/detail/section_edit.hpp"
#include "fuzz_support.hpp"
#include "internal/kv_syntax.hpp"

namespace qs = quon::section;

namespace {
bool collect(void *ctx, std::string_view key, std::string_view value) {
  auto *s = static_cast<std::string *>(ctx);
  s->append(key).push_back('\1');
  s->append(value).push_back('\2');
  return true;
}
// The pairs of a section as one string, or "missing".
std::string pairs(std::string_view text, qs::Section section) {
  std::string out;
  bool found = false, oom = false;
  if (!qs::for_each_pair(text, section, collect, &out, &found, &oom)) std::abort();
  return found ? out : "missing";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto parts = quon_fuzz::split(data, size, 24);
  std::string args = parts.head;
  const size_t a = args.find('\1');
  const size_t b = a == std::string::npos ? a : args.find('\1', a + 1);
  if (b == std::string::npos) return 0;
  const std::string section = args.substr(0, a), key = args.substr(a + 1, b - a - 1),
                    value = args.substr(b + 1);
  const std::string_view text = parts.tail;
  const qs::Section where{std::string_view(section)};

  // Reading never fails on any text.
  pairs(text, where);
  qs::get_value(text, where, key);

  if (quon::kv::has_line_break(section) || quon::kv::has_line_break(value) ||
      !quon::kv::key_is_writable(key, quon::kv::Reader::SectionBody))
    return 0;
  qs::Bytes out;
  qs::BytesSink sink(out);
  const auto r = qs::set_value(text, where, key, value, sink);
  if (r.code != 0) std::abort();  // any key and value of the rule can be written
  const std::string_view after = r.changed ? out.view() : text;
  const auto got = qs::get_value(after, where, key);
  if (!got.sectionFound || !got.value || *got.value != value) std::abort();

  // The sections named in the text other than this one read as before.
  qs::Line line;
  for (qs::Lines lines(text); lines.next(line);)
    if (line.kind == qs::Line::Kind::Head && line.name != section && !line.name.empty())
      if (pairs(text, line.name) != pairs(after, line.name)) std::abort();

  qs::Bytes removed;
  qs::BytesSink rsink(removed);
  const auto rr = qs::remove_key(after, where, key, &rsink);
  if (rr.code != 0 || rr.removed < 1) std::abort();
  if (qs::get_value(removed.view(), where, key).value) std::abort();
  return 0;
}
