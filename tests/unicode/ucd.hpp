// Helpers for the Unicode tests: code points to UTF-8/UTF-16 and readers of
// the Unicode Character Database files the unicode-data package installs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ucd {

// Encodes code points as UTF-8 or UTF-16 and reads the semicolon-separated Unicode data files.
// Lines are cut into fields, and a field of hex numbers becomes a list of code points ready for
// encoding; the upper-case map is built from two such files with the same helpers. The encoders
// choose the length by value alone and do not reject surrogates or values above U+10FFFF. A file
// that cannot be read gives an empty result, not an error, so callers need to check the size.
inline std::string utf8(const std::vector<char32_t> &cps) {
  std::string s;
  for (char32_t c : cps) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

inline std::u16string utf16(const std::vector<char32_t> &cps) {
  std::u16string s;
  for (char32_t c : cps) {
    if (c < 0x10000) {
      s += static_cast<char16_t>(c);
    } else {
      // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return s;
}

// "0041 0301" -> {0x41, 0x301}
inline std::vector<char32_t> hex_list(const std::string &field) {
  std::vector<char32_t> out;
  std::istringstream in(field);
  std::string h;
  while (in >> h) out.push_back(static_cast<char32_t>(std::stoul(h, nullptr, 16)));
  return out;
}

// Empty fields and blanks are kept, so positions stay fixed: "a;;b" gives three fields and an
// empty line gives one.
inline std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t semi = line.find(';', start);
    out.push_back(line.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) return out;
    start = semi + 1;
  }
}

constexpr const char *kDir = "/usr/share/unicode/";

// Full upper-case mapping of every code point UnicodeData.txt lists, with
// the unconditional entries of SpecialCasing.txt taking precedence.
inline std::map<char32_t, std::vector<char32_t>> full_uppercase() {
  std::map<char32_t, std::vector<char32_t>> map;
  std::ifstream data(std::string(kDir) + "UnicodeData.txt");
  std::string line;
  while (std::getline(data, line)) {
    auto f = fields(line);
    // Index 12, the simple upper-case mapping, must exist.
    if (f.size() < 13) continue;
    char32_t cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // An empty field means the character is its own upper case.
    map[cp] = f[12].empty() ? std::vector<char32_t>{cp} : hex_list(f[12]);
  }
  std::ifstream special(std::string(kDir) + "SpecialCasing.txt");
  while (std::getline(special, line)) {
    // Without a # the whole line is kept. Comments go first, so their text cannot pass for a
    // condition in the fifth field.
    line = line.substr(0, line.find('#'));
    auto f = fields(line);
    if (f.size() < 5) continue;
    // A fifth field with text is a condition (locale or context).
    if (f[4].find_first_not_of(' ') != std::string::npos) continue;
    // Runs after the first file so that it overwrites: 00DF, mapped to itself there, becomes
    // {0x53, 0x53}.
    map[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] = hex_list(f[3]);
  }
  return map;
}

// Lines of a database file that may be stored compressed (NAME.bz2).
inline std::vector<std::string> read_lines(const std::string &name) {
  std::vector<std::string> lines;
  std::string path = std::string(kDir) + name;
  std::ifstream plain(path);
  std::string line;
  if (plain) {
    while (std::getline(plain, line)) lines.push_back(line);
    return lines;
  }
  std::string cmd = "bzcat '" + path + ".bz2'";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  // Holds a line of up to 4094 characters with its newline; a longer one would arrive as several
  // entries.
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  pclose(p);
  return lines;
}

}  // namespace ucd
