// A system whose ICU converter data knows the "quon_" names: the library
// must use that converter, not its own stand-in for the name. The data is
// a converter file built here with ICU's makeconv from a table that differs
// from the stand-in (the DOS Latin code page instead of Windows Western).
#include <gtest/gtest.h>

#include <quoncore.h>
#include <unicode/putil.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "quon_test.hpp"

namespace {

using quon_test::hex;

std::string from_utf8(unsigned id, const char *in) {
  char out[64];
  int n = QLIBCUnicodeStrUTF8ToCP(id, in, out, sizeof out);
  return n < 0 ? "<error>" : std::string(out, static_cast<size_t>(n));
}

class ConverterData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new quon_test::TempDir();
    // The table from Python's codec, in ICU's source format.
    const std::string script = R"(
print('<code_set_name> "quon_win_english"')
print('<mb_cur_max> 1')
print('<mb_cur_min> 1')
print('<uconv_class> "SBCS"')
print(r'<subchar> \x3F')
print('CHARMAP')
for b in range(256):
    print(r'<U%04X> \x%02X |0' % (ord(bytes([b]).decode('cp437')), b))
print('END CHARMAP')
)";
    quon_test::write_file(dir_->file("table.py"), script);
    // ICU looks for converter files in the data directory's package folder.
    const std::string pkg = U_ICUDATA_NAME;
    std::string cmd = "cd " + dir_->path() + " && mkdir " + pkg +
                      " && python3 table.py > quon_win_english.ucm && makeconv -d " + pkg + " quon_win_english.ucm";
    built_ = std::system(cmd.c_str()) == 0 && quon_test::file_exists(dir_->file(pkg + "/quon_win_english.cnv"));
    u_setDataDirectory(dir_->path().c_str());
  }
  static void TearDownTestSuite() { delete dir_; }
  static quon_test::TempDir *dir_;
  static bool built_;
};
quon_test::TempDir *ConverterData::dir_ = nullptr;
bool ConverterData::built_ = false;

}  // namespace

TEST_F(ConverterData, NamedConverterOfTheDataWinsOverTheStandIn) {
  ASSERT_TRUE(built_) << "makeconv (icu-devtools) or python3 missing";
  // Id 2 is "quon_win_english": the data's DOS table puts é at 82.
  EXPECT_EQ(hex(from_utf8(2, "\xC3\xA9")), "82");
  char back[16];
  ASSERT_EQ(QLIBCUnicodeStrCPToUTF8(2, "\x82\x9C", back, sizeof back), 4);
  EXPECT_STREQ(back, "\xC3\xA9\xC2\xA3");  // é £
  // Ids whose names the data does not know still get the stand-in.
  EXPECT_EQ(hex(from_utf8(4, "\xC3\xA9")), "E9");
  EXPECT_EQ(hex(from_utf8(37, "\xC3\xA9")), "8E");
}
