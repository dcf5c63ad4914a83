// The error-code texts and names: every code of the header, values outside the table.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

// The oracle is the public header itself: every "#define ERR_x 0x...." there
// is a code the library must name and describe.
static std::map<int, std::string> header_codes() {
  std::ifstream in(QUON_SOURCE_DIR "/include/quoncore/common.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::map<int, std::string> codes;
  // Takes only defines whose name starts with ERR_ and whose value is written in hexadecimal; a
  // decimal value is passed over.
  const std::regex def(R"(#define\s+(ERR_[A-Z0-9_]+)\s+(0x[0-9A-Fa-f]+))");
  for (std::sregex_iterator it(s.begin(), s.end(), def), end; it != end; ++it)
    codes[std::stoi((*it)[2].str(), nullptr, 16)] = (*it)[1].str();
  return codes;
}

TEST(ErrorText, EveryHeaderCodeHasItsNameAndItsOwnWords) {
  const auto codes = header_codes();
  // An unreadable header leaves the map empty, and the loop below would then pass without checking
  // anything.
  ASSERT_GT(codes.size(), 30u) << "header not read";
  std::set<std::string> texts;
  for (const auto &[code, name] : codes) {
    SCOPED_TRACE(name);
    const char *n = QUONErrName(code);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n), name);
    const char *t = QUONErrText(code);
    ASSERT_NE(t, nullptr);
    EXPECT_STRNE(t, "unknown error code");
    EXPECT_GT(std::string(t).size(), 3u);
    // The set lives across the whole loop, so insert reports false once a second code returns
    // words already seen.
    EXPECT_TRUE(texts.insert(t).second) << "text shared with another code: " << t;
  }
}

TEST(ErrorText, ValuesOutsideTheTableHaveNoNameAndTheUnknownText) {
  const auto codes = header_codes();
  std::vector<int> others = {-1, 1, 0xFF, 0x10000, 0x12345, INT_MIN, INT_MAX};
  // Walks the multiples of 0x100 up to 0xFF00 and keeps those the header does not define, so a
  // newly defined code drops out by itself.
  for (int c = 0x100; c < 0x10000; c += 0x100)
    if (!codes.count(c)) others.push_back(c);
  for (int c : others) {
    SCOPED_TRACE(c);
    EXPECT_EQ(QUONErrName(c), nullptr);
    EXPECT_STREQ(QUONErrText(c), "unknown error code");
  }
}

TEST(ErrorText, RecordsNothing) {
  // Known values go in first, so a lookup that touched the code, unit or line would show.
  QLIBCErrSetEx(ERR_LOCK_FAILED, "keep_unit", 5);
  (void)QUONErrText(0x0600);
  (void)QUONErrName(0x0600);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "keep_unit");
  EXPECT_EQ(QLIBCErrorGetLine(), 5);
}
