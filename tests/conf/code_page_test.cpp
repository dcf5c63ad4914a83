// The code-page settings: value names, parse refusals, reading the setting.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <string>

#include "conf_child.hpp"
#include "quon_test.hpp"

using conf_test::kCurrent;
using conf_test::set_info_files;
using quon_test::read_file;

// Every value name with its identifiers for types 1 (and 4), 2 and 3.
TEST(CodePage, ValueNameTable) {
  // The enu row differs from fre, ger and the other 17/37 names only under type 2, where it gives
  // 2 and they give 4.
  struct {
    const char *name;
    int first, second, mac;
  } names[] = {
      {"utf8", 0, 0, 0},    {"utf16", 1, 1, 1},   {"enu", 17, 2, 37},  {"fre", 17, 4, 37},
      {"ger", 17, 4, 37},   {"ita", 17, 4, 37},   {"spn", 17, 4, 37},  {"tha", 10, 10, 30},
      {"cht", 14, 14, 34},  {"chs", 12, 12, 32},  {"jpn", 11, 11, 31}, {"krn", 13, 13, 33},
      {"ptb", 17, 4, 37},   {"rus", 16, 9, 36},   {"dan", 17, 4, 37},  {"nor", 17, 4, 37},
      {"sve", 17, 4, 37},   {"nld", 17, 4, 37},   {"gre", 18, 3, 38},  {"heb", 20, 8, 40},
      {"plk", 15, 5, 35},   {"ptg", 17, 4, 37},   {"hun", 15, 5, 35},  {"trk", 19, 6, 39},
      {"csy", 15, 5, 35},   {"ara", 21, 21, 41},
  };
  for (const auto &n : names) {
    std::string upper = n.name;
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    for (const std::string &spelled : {std::string(n.name), upper}) {
      EXPECT_EQ(QLIBCCodepageValueParse(1, spelled.c_str()), n.first) << spelled;
      EXPECT_EQ(QLIBCCodepageValueParse(2, spelled.c_str()), n.second) << spelled;
      EXPECT_EQ(QLIBCCodepageValueParse(3, spelled.c_str()), n.mac) << spelled;
      EXPECT_EQ(QLIBCCodepageValueParse(4, spelled.c_str()), n.first) << spelled;
    }
  }
}

// Each refusal returns -1, so only the recorded code and the log line tell a bad type or null name
// from an unlisted name.
TEST(CodePage, ParseRefusals) {
  struct {
    int type;
    const char *name;
    int code;         // recorded code, 0: nothing recorded
    bool logged;
  } cases[] = {
      {5, "enu", ERR_BAD_PARAMETER, true},   // a known name with a bad type
      {0, "jpn", ERR_BAD_PARAMETER, true},
      {-1, "utf8", ERR_BAD_PARAMETER, true},
      {5, "xyz", 0, false},                  // the name fails first, silently
      {1, "xyz", 0, false},
      {1, "en", 0, false},
      {1, "enus", 0, false},
      {1, "", 0, false},
      {1, nullptr, ERR_BAD_PARAMETER, true},
  };
  for (const auto &c : cases) {
    // Code and log outlive a call. Without both resets, the "xyz" rows, which expect silence,
    // would see what the bad-type rows before them left behind.
    QLIBCErrSetEx(0, nullptr, 0);
    quon_test::clear_log();
    EXPECT_EQ(QLIBCCodepageValueParse(c.type, c.name), -1) << c.type << " " << (c.name ? c.name : "NULL");
    EXPECT_EQ(QLIBCErrGet(), c.code) << c.type << " " << (c.name ? c.name : "NULL");
    // The logged number is the type, even when the name is at fault: the null-name row looks for
    // "Bad parameter (1).".
    bool logged = quon_test::log_contains("unicode_codepage_value_parse:") &&
                  quon_test::log_contains("Bad parameter (" + std::to_string(c.type) + ").");
    EXPECT_EQ(logged, c.logged) << c.type << " " << (c.name ? c.name : "NULL");
  }
}

// Type 4 reads codepage_mediaservice and does not fall back to codepage, so "ger" alone gives
// ERR_KEY_NOT_FOUND. With "JPN" stored there it yields 11, the type 1 identifier.
TEST(CodePage, ReadSettingCases) {
  struct {
    const char *current;  // nullptr: no file
    int type;
    int rc;
    unsigned want;
    // "utf16xx" takes 8 bytes with its NUL and is read whole, while "abcdefgh" would need 9.
    int code;  // recorded on failure (0: none of its own)
  } cases[] = {
      {"codepage=\"ger\"\n", 1, 0, 17, 0},
      {"codepage=\"ger\"\n", 2, 0, 4, 0},
      {"codepage=\"ger\"\n", 3, 0, 37, 0},
      {"codepage=\"ger\"\n", 4, -1, 0, ERR_KEY_NOT_FOUND},
      {"codepage=\"ger\"\ncodepage_mediaservice=\"JPN\"\n", 4, 0, 11, 0},
      {"codepage=\"Jpn\"\n", 1, 0, 11, 0},
      {"codepage=\"ger\"\n", 7, -1, 0, ERR_BAD_PARAMETER},
      {"codepage=\"xyz\"\n", 1, -1, 0, 0},               // unlisted name: no code of its own
      {"codepage=\"utf16xx\"\n", 1, -1, 0, 0},           // fits the buffer, still unlisted
      {"codepage=\"abcdefgh\"\n", 1, -1, 0, ERR_BUFFER_TOO_SMALL},  // eight bytes do not fit
      {"codepage=\n", 1, -1, 0, ERR_KEY_NOT_FOUND},
      {nullptr, 1, -1, 0, ERR_OPEN_FAILED},
  };
  for (const auto &c : cases) {
    // A fallback to the factory "rus" would show up as success in the rows that expect failure,
    // such as the one with no current file.
    set_info_files("codepage=\"rus\"\n", c.current);  // the factory file never counts
    QLIBCErrSetEx(0, nullptr, 0);
    // No row expects 999, so finding it afterwards proves a failed call left the output alone.
    unsigned id = 999;
    EXPECT_EQ(QLIBCCodePageGet(c.type, &id), c.rc) << (c.current ? c.current : "") << c.type;
    const char *what = c.current ? c.current : "(no file)";
    if (c.rc == 0) {
      EXPECT_EQ(id, c.want) << what << " type " << c.type;
    } else {
      EXPECT_EQ(id, 999u) << what << " type " << c.type;
      EXPECT_EQ(QLIBCErrGet(), c.code) << what << " type " << c.type;
    }
  }
  // The last row removed the current file and recorded ERR_OPEN_FAILED, so ERR_BAD_PARAMETER here
  // is fresh and names the null pointer, not the missing file.
  EXPECT_EQ(QLIBCCodePageGet(1, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}
