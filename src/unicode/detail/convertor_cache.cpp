#include "unicode/detail/convertor_cache.hpp"

#include <unicode/uvernum.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "unicode/detail/publish_once.hpp"

namespace quon::uni {
namespace {

constexpr const char *kNames[QUON_CODEPAGE_COUNT] = {
    "UTF-8",                  "UTF-16",                 "quon_win_english",
    "quon_win_greek",         "quon_win_westeuro",      "quon_win_latin2",
    "quon_win_turkish",       "quon_win_icelandic",     "quon_win_hebrew",
    "quon_win_cyrillic",      "quon_win_thai",          "quon_win_japanese",
    "quon_win_chinsimp",      "quon_win_korean",        "quon_win_chintrad",
    "quon_win_easteuro_1250", "quon_win_cyrillic_1251", "quon_win_westeuro_1252",
    "quon_win_greek_1253",    "quon_win_turkish_1254",  "quon_win_hebrew_1255",
    "quon_win_arabic_1256",   "quon_mac_eng_euro",      "quon_mac_greek",
    "quon_mac_eng_euro",      "quon_mac_eng_euro",      "quon_mac_turkish",
    "quon_mac_eng_euro",      "quon_mac_hebrew",        "quon_mac_cyrillic",
    "quon_mac_thai",          "quon_mac_japanese",      "quon_mac_chinsimp",
    "quon_mac_korean",        "quon_mac_chintrad",      "quon_mac_eng_euro",
    "quon_mac_cyrillic",      "quon_mac_eng_euro",      "quon_mac_greek",
    "quon_mac_turkish",       "quon_mac_hebrew",        "quon_mac_arabic",
};

// The usual name of the page each identifier converts.
constexpr const char *kCharsets[QUON_CODEPAGE_COUNT] = {
    "utf-8",        "utf-16",        "windows-1252",  "windows-1253",   "windows-1252",
    "windows-1250", "windows-1254",  "windows-1252",  "windows-1255",   "windows-1251",
    "windows-874",  "windows-932",   "windows-936",   "windows-949",    "windows-950",
    "windows-1250", "windows-1251",  "windows-1252",  "windows-1253",   "windows-1254",
    "windows-1255", "windows-1256",  "macintosh",     "x-mac-greek",    "macintosh",
    "macintosh",    "x-mac-turkish", "macintosh",     "x-mac-hebrew",   "x-mac-cyrillic",
    "x-mac-thai",   "windows-932",   "windows-936",   "windows-949",    "windows-950",
    "macintosh",    "x-mac-cyrillic", "macintosh",    "x-mac-greek",    "x-mac-turkish",
    "x-mac-hebrew", "x-mac-arabic",
};

// The code page behind each "quon_" name, as ICU's built-in converters. The
// Windows names take the Windows code page of their script (932, 936, 949
// and 950 for the East Asian ones, 874 for Thai, 1250 for Latin-2). The
// Macintosh names take ICU's Macintosh table where ICU has one, and the
// Windows code page of the same script otherwise (ICU ships no Macintosh
// Japanese, Chinese or Korean table, and some builds lack the Macintosh
// Hebrew, Thai and Arabic ones).
struct Fallback {
  const char *name;
  const char *candidates[3];
};
constexpr Fallback kFallbacks[] = {
    {"quon_win_english", {"windows-1252", nullptr}},
    {"quon_win_greek", {"windows-1253", nullptr}},
    {"quon_win_westeuro", {"windows-1252", nullptr}},
    {"quon_win_latin2", {"windows-1250", nullptr}},
    {"quon_win_turkish", {"windows-1254", nullptr}},
    {"quon_win_icelandic", {"windows-1252", nullptr}},
    {"quon_win_hebrew", {"windows-1255", nullptr}},
    {"quon_win_cyrillic", {"windows-1251", nullptr}},
    {"quon_win_thai", {"windows-874", nullptr}},
    {"quon_win_japanese", {"windows-932", nullptr}},
    {"quon_win_chinsimp", {"windows-936", nullptr}},
    {"quon_win_korean", {"windows-949", nullptr}},
    {"quon_win_chintrad", {"windows-950", nullptr}},
    {"quon_win_easteuro_1250", {"windows-1250", nullptr}},
    {"quon_win_cyrillic_1251", {"windows-1251", nullptr}},
    {"quon_win_westeuro_1252", {"windows-1252", nullptr}},
    {"quon_win_greek_1253", {"windows-1253", nullptr}},
    {"quon_win_turkish_1254", {"windows-1254", nullptr}},
    {"quon_win_hebrew_1255", {"windows-1255", nullptr}},
    {"quon_win_arabic_1256", {"windows-1256", nullptr}},
    {"quon_mac_eng_euro", {"macos-0_2-10.2", nullptr}},
    {"quon_mac_greek", {"macos-6_2-10.4", nullptr}},
    {"quon_mac_turkish", {"macos-35-10.2", nullptr}},
    {"quon_mac_hebrew", {"x-mac-hebrew", "windows-1255", nullptr}},
    {"quon_mac_cyrillic", {"macos-7_3-10.2", nullptr}},
    {"quon_mac_thai", {"x-mac-thai", "windows-874", nullptr}},
    {"quon_mac_japanese", {"windows-932", nullptr}},
    {"quon_mac_chinsimp", {"windows-936", nullptr}},
    {"quon_mac_korean", {"windows-949", nullptr}},
    {"quon_mac_chintrad", {"windows-950", nullptr}},
    {"quon_mac_arabic", {"x-mac-arabic", "windows-1256", nullptr}},
};

std::atomic<UConverter *> g_slots[QUON_CODEPAGE_COUNT];
std::atomic<bool> g_busy[QUON_CODEPAGE_COUNT];

// The built-in ICU converters a "quon_" name falls back to, in the order
// tried, ended by NULL; NULL for a name without fallback.
const char *const *fallback_names(const char *name) noexcept {
  for (const auto &f : kFallbacks)
    if (std::strcmp(f.name, name) == 0) return f.candidates;
  return nullptr;
}

// Opens a converter by its name. The appliance's converter data knows the
// "quon_" names; an ICU without them gets the built-in converter of the same
// code page. NULL when neither opens.
UConverter *open_named_convertor(const char *name) noexcept {
  UErrorCode st = U_ZERO_ERROR;
  UConverter *c = ucnv_open(name, &st);
  if (c != nullptr && U_SUCCESS(st)) return c;
  if (c != nullptr) ucnv_close(c);
  const char *const *alt = fallback_names(name);
  for (; alt != nullptr && *alt != nullptr; ++alt) {
    st = U_ZERO_ERROR;
    c = ucnv_open(*alt, &st);
    if (c != nullptr && U_SUCCESS(st)) return c;
    if (c != nullptr) ucnv_close(c);
  }
  return nullptr;
}

}  // namespace

const char *convertor_name(unsigned id) noexcept {
  return id < QUON_CODEPAGE_COUNT ? kNames[id] : nullptr;
}

const char *charset_name(unsigned id) noexcept {
  return id < QUON_CODEPAGE_COUNT ? kCharsets[id] : nullptr;
}

int code_page_by_name(const char *name) noexcept {
  // Letter case is ignored; "cpNNN" is "windows-NNN", "utf8"/"utf16" the
  // dashed forms; a converter name may come without its "quon_" prefix.
  char wanted[64];
  size_t n = 0;
  const char *from = name;
  if (::strncasecmp(from, "cp", 2) == 0 && from[2] >= '0' && from[2] <= '9') {
    std::memcpy(wanted, "windows-", 8);
    n = 8;
    from += 2;
  }
  for (; *from != '\0'; ++from) {
    if (n + 1 >= sizeof wanted) return -1;
    wanted[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*from)));
  }
  wanted[n] = '\0';
  if (std::strcmp(wanted, "utf8") == 0) return 0;
  if (std::strcmp(wanted, "utf16") == 0) return 1;
  // The settings' own pages win where several identifiers convert one page.
  for (unsigned id = 15; id <= 21; ++id)
    if (std::strcmp(wanted, kCharsets[id]) == 0) return static_cast<int>(id);
  for (unsigned id = 0; id < QUON_CODEPAGE_COUNT; ++id) {
    const char *conv = kNames[id];
    if (std::strcmp(wanted, kCharsets[id]) == 0 || ::strcasecmp(wanted, conv) == 0 ||
        (std::strncmp(conv, "quon_", 5) == 0 && ::strcasecmp(wanted, conv + 5) == 0))
      return static_cast<int>(id);
  }
  return -1;
}

UConverter *cached_convertor(unsigned id) noexcept {
  return publish_once(
      g_slots[id], [&] { return open_named_convertor(kNames[id]); }, ucnv_close);
}

ConvertorLease::ConvertorLease(unsigned id, UConverter *shared) noexcept : id_(id) {
  if (!g_busy[id].exchange(true, std::memory_order_acquire)) {
    conv_ = shared;
    return;
  }
  UErrorCode st = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
  conv_ = ucnv_clone(shared, &st);
#else
  conv_ = ucnv_safeClone(shared, nullptr, nullptr, &st);
#endif
  if (conv_ != nullptr && U_FAILURE(st)) {
    ucnv_close(conv_);
    conv_ = nullptr;
  }
  cloned_ = true;
}

ConvertorLease::~ConvertorLease() {
  if (cloned_) {
    if (conv_ != nullptr) ucnv_close(conv_);
    return;
  }
  // The next user starts from the initial state whatever this one left.
  ucnv_reset(conv_);
  g_busy[id_].store(false, std::memory_order_release);
}

}  // namespace quon::uni
