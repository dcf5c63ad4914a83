// The value names of the code-page settings ("utf8", "enu", ...) and the
// code pages each stands for: read by the value parser and listed by
// QUONCodePageValueName.
#pragma once

namespace quon::unicode {

struct CodePageName {
  const char *name;
  int first;   // Windows-family page (types 1 and 4)
  int second;  // the older page of the same script (type 2)
};

// Searched in this order; the first name equal ignoring case wins.
inline constexpr CodePageName kValueNames[] = {
    {"utf8", 0, 0},   {"utf16", 1, 1},  {"enu", 17, 2},  {"fre", 17, 4},  {"ger", 17, 4},
    {"ita", 17, 4},   {"spn", 17, 4},   {"tha", 10, 10}, {"cht", 14, 14}, {"chs", 12, 12},
    {"jpn", 11, 11},  {"krn", 13, 13},  {"ptb", 17, 4},  {"rus", 16, 9},  {"dan", 17, 4},
    {"nor", 17, 4},   {"sve", 17, 4},   {"nld", 17, 4},  {"gre", 18, 3},  {"heb", 20, 8},
    {"plk", 15, 5},   {"ptg", 17, 4},   {"hun", 15, 5},  {"trk", 19, 6},  {"csy", 15, 5},
    {"ara", 21, 21},
};

}  // namespace quon::unicode
