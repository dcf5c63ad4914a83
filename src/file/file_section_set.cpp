#include <quoncore/ext.h>

#include "file/detail/line_edit.hpp"
#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_set");

extern "C" QUON_API int QUONFileSectionSet(const char *szPath, const char *szSection,
                                           const char *szKey, const char *szValue) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && szKey != nullptr && szValue != nullptr,
               -1);
  using quon::kv::has_line_break;
  QUON_REQUIRE(!has_line_break(szSection) &&
                   quon::kv::key_is_writable(szKey, quon::kv::Reader::SectionBody) &&
                   !has_line_break(szValue),
               -1);

  // A missing file is created whole, like any rewrite.
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::in_place());
  if (int e = edit.open()) QUON_FAIL_WITH(e, -1);
  quon::section::Bytes text;
  if (!edit.is_new())
    if (int e = quon::section::read_all(edit.source(), text)) QUON_FAIL_WITH(e, -1);
  // The rewrite starts with the first byte written: a key already set so
  // needs no temporary file at all.
  quon::section::StartOnWrite<quon::LineEdit> sink(edit);
  const auto r = quon::section::set_value(text.view(), szSection, szKey, szValue, sink);
  if (sink.start_code() != 0) QUON_FAIL_WITH(sink.start_code(), -1);
  if (r.code == quon::section::kSinkFailed) QUON_FAIL_WITH(edit.out().error(), -1);
  if (r.code != 0) QUON_FAIL_WITH(r.code, -1);
  if (!r.changed) return r.result;  // the file already says so: left as it was
  if (int e = edit.commit()) QUON_FAIL_WITH(e, -1);
  return r.result;
}
