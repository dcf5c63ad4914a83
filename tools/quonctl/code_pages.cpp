/*
 * Turns what a user typed for a code page into its numeric id, using one fixed table that is also
 * handed out for listing. The text is tried as a number first; failing that it is lower-cased,
 * short forms are expanded, and it is matched against a list of preferred ids and then the table.
 * The order of these steps decides the answer, since several ids share a page.
 */
#include <cctype>
#include <string>
#include <vector>

#include "quonctl.hpp"

namespace quonctl {

const std::vector<CodePage> &code_pages() {
  // Each row's id equals its position, and code_page_id takes size - 1 as the highest valid
  // number, so a row added at the end must carry the next id.
  static const std::vector<CodePage> kPages = {
      {0, "UTF-8", "utf-8"},
      {1, "UTF-16", "utf-16"},
      {2, "quon_win_english", "windows-1252"},
      {3, "quon_win_greek", "windows-1253"},
      {4, "quon_win_westeuro", "windows-1252"},
      {5, "quon_win_latin2", "windows-1250"},
      {6, "quon_win_turkish", "windows-1254"},
      {7, "quon_win_icelandic", "windows-1252"},
      {8, "quon_win_hebrew", "windows-1255"},
      {9, "quon_win_cyrillic", "windows-1251"},
      {10, "quon_win_thai", "windows-874"},
      {11, "quon_win_japanese", "windows-932"},
      {12, "quon_win_chinsimp", "windows-936"},
      {13, "quon_win_korean", "windows-949"},
      {14, "quon_win_chintrad", "windows-950"},
      {15, "quon_win_easteuro_1250", "windows-1250"},
      {16, "quon_win_cyrillic_1251", "windows-1251"},
      {17, "quon_win_westeuro_1252", "windows-1252"},
      {18, "quon_win_greek_1253", "windows-1253"},
      {19, "quon_win_turkish_1254", "windows-1254"},
      {20, "quon_win_hebrew_1255", "windows-1255"},
      {21, "quon_win_arabic_1256", "windows-1256"},
      {22, "quon_mac_eng_euro", "macintosh"},
      {23, "quon_mac_greek", "x-mac-greek"},
      {24, "quon_mac_eng_euro", "macintosh"},
      {25, "quon_mac_eng_euro", "macintosh"},
      {26, "quon_mac_turkish", "x-mac-turkish"},
      {27, "quon_mac_eng_euro", "macintosh"},
      {28, "quon_mac_hebrew", "x-mac-hebrew"},
      {29, "quon_mac_cyrillic", "x-mac-cyrillic"},
      {30, "quon_mac_thai", "x-mac-thai"},
      {31, "quon_mac_japanese", "windows-932"},
      {32, "quon_mac_chinsimp", "windows-936"},
      {33, "quon_mac_korean", "windows-949"},
      {34, "quon_mac_chintrad", "windows-950"},
      {35, "quon_mac_eng_euro", "macintosh"},
      {36, "quon_mac_cyrillic", "x-mac-cyrillic"},
      {37, "quon_mac_eng_euro", "macintosh"},
      {38, "quon_mac_greek", "x-mac-greek"},
      {39, "quon_mac_turkish", "x-mac-turkish"},
      {40, "quon_mac_hebrew", "x-mac-hebrew"},
      {41, "quon_mac_arabic", "x-mac-arabic"},
  };
  return kPages;
}

namespace {
std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, which a byte from 0x80 up would
  // be where char is signed.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Several ids convert the same page; a usual name picks this one.
constexpr struct {
  const char *page;
  unsigned id;
} kPreferred[] = {
    {"windows-1250", 15}, {"windows-1251", 16}, {"windows-1252", 17}, {"windows-1253", 18},
    {"windows-1254", 19}, {"windows-1255", 20}, {"windows-1256", 21},
};
}  // namespace

bool code_page_id(const std::string &text, unsigned *id) {
  long n = 0;
  // "17" is therefore an id, while "1252" is out of range, goes on to the names and matches none.
  if (parse_number(text, 0, static_cast<long>(code_pages().size()) - 1, &n)) {
    *id = static_cast<unsigned>(n);
    return true;
  }
  std::string name = lower(text);
  if (name == "utf8") name = "utf-8";
  if (name == "utf16") name = "utf-16";
  if (name.rfind("cp", 0) == 0) name = "windows-" + name.substr(2);
  // Must come before the table scan, which would answer "windows-1252" with id 2 instead of 17.
  for (const auto &p : kPreferred)
    if (name == p.page) return *id = p.id, true;
  for (const CodePage &p : code_pages()) {
    const std::string conv = lower(p.converter);
    // The lowest matching id wins: "macintosh" gives 22, not 24. Pages are compared as stored, so
    // the table must spell them in lower case.
    if (name == p.page || name == conv || "quon_" + name == conv) return *id = p.id, true;
  }
  return false;
}

}  // namespace quonctl
