// The sample information file shows real capabilities: every key in it is
// one the library reads (removing it changes an answer of caps or
// codepage), apart from the free-form settings the demo reads with get.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {

using quonctl_test::quonctl;

const std::string kSample = std::string(QUON_SOURCE_DIR) + "/share/sample/quoninfo.conf";

// What the library makes of the information files.
std::string answers() { return quonctl("caps --json").out + quonctl("codepage --json").out; }

void install(const std::string &text) {
  quon_test::write_file("/etc.defaults/quoninfo.conf", text);
  quon_test::write_file("/etc/quoninfo.conf", text);
}

TEST(QuonctlSample, EveryKeyIsOneTheLibraryReads) {
  mkdir("/run/zuzurar/lock", 0755);
  // Settings of the appliance that no library call interprets.
  const std::set<std::string> freeForm = {"hostname", "timezone", "description"};
  const std::string sample = quon_test::read_file(kSample);
  install(sample);
  const std::string all = answers();
  ASSERT_NE(all.find("\"SupportRAID\":1"), std::string::npos) << all;
  std::istringstream keys(quonctl("keys " + kSample).out);
  int checked = 0;
  for (std::string key; std::getline(keys, key);) {
    SCOPED_TRACE(key);
    if (freeForm.count(key) != 0) continue;
    install(sample);
    ASSERT_EQ(quonctl("remove /etc.defaults/quoninfo.conf " + key).status, 0);
    ASSERT_EQ(quonctl("remove /etc/quoninfo.conf " + key).status, 0);
    EXPECT_NE(answers(), all) << key << " is read by no capability or code-page call";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
