// What quonctl writes, it reads back exactly, or it refuses to write it
// (exit 2) and leaves the file as it was: generated keys and values full of
// the bytes the line syntax gives meaning to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {

using quonctl_test::quonctl_argv;

// Texts made of the bytes that matter to the readers, and ordinary ones.
std::string generated(std::mt19937 &rng, size_t maxLen) {
  static const std::string kBytes[] = {" ", "\t", "\"", "=", "#", ";", "[", "]", "\r", "\n", "-",
                                       "a", "b", "Z", "0", "\xc3\xa9", "\\", "'", "$", "x y"};
  std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, std::size(kBytes) - 1);
  std::string s;
  for (size_t n = len(rng); n > 0; --n) s += kBytes[pick(rng)];
  return s;
}

struct Form {
  const char *name;
  // argv of the write and of the read-back for (file, key, value)
  std::vector<std::string> (*write)(const std::string &, const std::string &, const std::string &);
  std::vector<std::string> (*read)(const std::string &, const std::string &);
};

const Form kForms[] = {
    {"set", [](const std::string &f, const std::string &k, const std::string &v) {
       return std::vector<std::string>{"set", f, k, v};
     },
     [](const std::string &f, const std::string &k) { return std::vector<std::string>{"get", f, k}; }},
    {"set K=V", [](const std::string &f, const std::string &k, const std::string &v) {
       return std::vector<std::string>{"set", f, "other=1", k + "=" + v};
     },
     [](const std::string &f, const std::string &k) { return std::vector<std::string>{"get", f, k}; }},
    {"section set", [](const std::string &f, const std::string &k, const std::string &v) {
       return std::vector<std::string>{"section", "set", f, "sect", k, v};
     },
     [](const std::string &f, const std::string &k) {
       return std::vector<std::string>{"section", "get", f, "sect", k};
     }},
    {"info set", [](const std::string &, const std::string &k, const std::string &v) {
       return std::vector<std::string>{"info", "set", k, v};
     },
     [](const std::string &, const std::string &k) { return std::vector<std::string>{"info", "get", k}; }},
};

TEST(QuonctlRoundTrip, WhatIsWrittenIsReadBackOrRefused) {
  ASSERT_EQ(mkdir("/run/zuzurar/lock", 0755) == 0 || errno == EEXIST, true);
  std::mt19937 rng(2718);
  for (const Form &form : kForms) {
    SCOPED_TRACE(form.name);
    int written = 0, refused = 0;
    const std::string file = form.name == std::string("info set") ? "/etc/quoninfo.conf" : "/tmp/rt.conf";
    for (int i = 0; i < 150; ++i) {
      // Half the cases vary the key, half only the value.
      std::string key = i % 2 ? generated(rng, 4) : "key" + std::to_string(i);
      std::string value = generated(rng, 6);
      if (form.write == kForms[1].write) {
        // KEY=VALUE splits at the first '=': that is what gets set.
        const std::string pair = key + "=" + value;
        key = pair.substr(0, pair.find('='));
        value = pair.substr(pair.find('=') + 1);
      }
      quon_test::write_file(file, "# head\n[sect]\nkeep=\" kept \"\n");
      const std::string before = quon_test::read_file(file);
      const auto w = quonctl_argv(form.write(file, key, value));
      if (w.status == 2) {
        ++refused;
        EXPECT_EQ(quon_test::read_file(file), before) << "refused, yet changed: [" << key << "]=[" << value << "]";
        continue;
      }
      ASSERT_EQ(w.status, 0) << "[" << key << "]=[" << value << "]";
      ++written;
      const auto r = quonctl_argv(form.read(file, key));
      EXPECT_EQ(r.status, 0) << "[" << key << "]=[" << value << "]";
      EXPECT_EQ(r.out, value + "\n") << "[" << key << "]=[" << value << "]";
    }
    // The generator gives both kinds; a form that refused everything would
    // pass vacuously.
    EXPECT_GT(written, 50);
    EXPECT_GT(refused, 10);
  }
}

// Lines: a text without line breaks comes back as the file's last line.
TEST(QuonctlRoundTrip, LinesComeBackWhole) {
  std::mt19937 rng(31);
  for (int i = 0; i < 150; ++i) {
    const std::string text = generated(rng, 6);
    quon_test::write_file("/tmp/lines.txt", "first\n");
    const auto w = quonctl_argv({"lines", "append", "/tmp/lines.txt", text});
    const bool oneLine = text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
    if (!oneLine) {
      EXPECT_EQ(w.status, 2) << "[" << text << "]";
      EXPECT_EQ(quon_test::read_file("/tmp/lines.txt"), "first\n");
      continue;
    }
    ASSERT_EQ(w.status, 0) << "[" << text << "]";
    EXPECT_EQ(quonctl_argv({"lines", "/tmp/lines.txt"}).out, "first\n" + text + "\n") << "[" << text << "]";
  }
}

}  // namespace
