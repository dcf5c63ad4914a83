#include <quoncore/ext.h>

#include "internal/kv_syntax.hpp"

extern "C" QUON_API const char *QUONFilePairRefusal(const char *szSection, const char *szKey,
                                                    const char *szValue) {
  namespace kv = quon::kv;
  if (szKey == nullptr) return "key is missing";
  if (szSection != nullptr)
    if (const char *why = kv::line_refusal(szSection, kv::Text::SectionName)) return why;
  const auto reader = szSection != nullptr ? kv::Reader::SectionBody : kv::Reader::KeyValue;
  if (const char *why = kv::key_refusal(szKey, reader)) return why;
  return szValue != nullptr ? kv::line_refusal(szValue, kv::Text::Value) : nullptr;
}
