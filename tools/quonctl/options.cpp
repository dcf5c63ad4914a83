/*
 * Reads a verb's options into variables the caller has registered. flag and value record each name
 * with its target, then parse walks the words, writes the targets and leaves the rest in operands.
 * kContinue means go on; another result is the status to leave with, as json_only does. parse also
 * sets late_option and dash_dash_operand, which cost nothing unless usage_error later prints them
 * as hints. The number parsers turn text into bounded values and leave the output untouched when
 * they refuse.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quonctl.hpp"

namespace quonctl {

bool dash_dash_operand = false;
std::string late_option;

Options::Options(const Verb &v, const std::vector<std::string> &args, size_t from)
    : verb_(v), args_(args), from_(from) {}

Options &Options::flag(const char *name, bool *out) {
  // Just one of the two target pointers is set, and parse tells flags from value options by it.
  // The target is written during parse, so it must still exist then.
  defs_.push_back({name, out, nullptr});
  return *this;
}

Options &Options::value(const char *name, std::string *out) {
  defs_.push_back({name, nullptr, out});
  return *this;
}

int Options::parse() {
  size_t i = from_;
  for (; i < args_.size(); ++i) {
    const std::string &a = args_[i];
    if (a == "--") {
      ++i;
      break;
    }
    // "-" alone is an operand (standard input, by custom).
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--help" || a == "-h") {
      std::fputs(verb_.usage, stdout);
      return kOk;
    }
    // Only a word starting with "--" is split at '=': "--width=5" gives the name "--width", while
    // "-w=5" stays whole and is handled as a joined short option with the value "=5".
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const OptionDef *def = nullptr;
    for (const OptionDef &s : defs_)
      if (name == s.name) def = &s;
    // A short option's value may be joined to it ("-w76").
    std::string joined;
    bool hasJoined = false;
    if (def == nullptr && a[1] != '-' && a.size() > 2)
      for (const OptionDef &s : defs_)
        if (s.value != nullptr && a.compare(0, 2, s.name) == 0 && std::strlen(s.name) == 2)
          def = &s, joined = a.substr(2), hasJoined = true;
    // Short flags may share one dash ("-xn"); a value option among them
    // takes the rest of the word, or the next word ("-nw 5", "-nw5").
    if (def == nullptr && a[1] != '-' && a.size() > 2) {
      // The letters are all looked up before a target is written, so "-xq" with an unknown q
      // leaves x unset.
      std::vector<std::pair<const OptionDef *, size_t>> cluster;
      for (size_t k = 1; k < a.size(); ++k) {
        const OptionDef *one = nullptr;
        for (const OptionDef &s : defs_)
          if (std::strlen(s.name) == 2 && s.name[1] == a[k]) one = &s;
        if (one == nullptr) return usage_error(verb_, "unknown option -" + std::string(1, a[k]) + " in " + a);
        cluster.emplace_back(one, k);
        // What follows a value option is its value, not more flags: "-nw5" collects n and w, then
        // w takes "5".
        if (one->value != nullptr) break;
      }
      for (const auto &[one, k] : cluster) {
        if (one->flag != nullptr) {
          *one->flag = true;
        } else if (k + 1 < a.size()) {
          *one->value = a.substr(k + 1);
        } else if (i + 1 < args_.size()) {
          *one->value = args_[++i];
        } else {
          return usage_error(verb_, std::string(one->name) + " needs a value");
        }
      }
      continue;
    }
    if (def == nullptr) return usage_error(verb_, "unknown option " + name);
    if (hasJoined) {
      *def->value = joined;
      continue;
    }
    if (def->flag != nullptr) {
      if (eq != std::string::npos) return usage_error(verb_, name + " takes no value");
      *def->flag = true;
    } else if (eq != std::string::npos) {
      *def->value = a.substr(eq + 1);
    } else if (i + 1 < args_.size()) {
      *def->value = args_[++i];
    } else {
      return usage_error(verb_, name + " needs a value");
    }
  }
  operands.assign(args_.begin() + static_cast<std::ptrdiff_t>(std::min(i, args_.size())), args_.end());
  // Reached when "--" comes after the first operand, or a second time: it stays an operand, and
  // the note lets usage_error explain that.
  if (std::find(operands.begin(), operands.end(), "--") != operands.end()) dash_dash_operand = true;
  for (const std::string &w : operands) {
    const std::string name = w.substr(0, w.rfind("--", 0) == 0 ? w.find('=') : std::string::npos);
    // Only the first match is kept, and it is no error here, since an operand may rightly look
    // like an option.
    for (const OptionDef &s : defs_)
      if (late_option.empty() && name == s.name) late_option = name;
    if (late_option.empty() && (w == "--help" || w == "-h")) late_option = w;
  }
  return kContinue;
}

int json_only(const Verb &v, const std::vector<std::string> &args, bool *json) {
  Options o(v, args);
  o.json(json);
  if (int st = o.parse(); st != kContinue) return st;
  return o.operands.empty() ? kContinue : usage_error(v, "unexpected operand " + o.operands[0]);
}

bool parse_number(const std::string &text, long min, long max, long *out) {
  // strtol would skip leading blanks and accept a '+'; this test refuses both.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // errno catches values beyond long, and *end catches trailing text such as "12x".
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool parse_seconds_ms(const std::string &text, long max, long *ms) {
  // Digits, optionally a '.' and more digits ("5", "0.5", ".5", "2."):
  // never a sign, exponent or hex form strtod would also take.
  size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot), frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string &t) {
    return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  };
  if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac)) return false;
  long v = 0;
  for (char c : whole) {
    v = v * 10 + (c - '0');
    // Stops long digit strings early, before v grows far past the limit. With max 5000 a 7 is
    // refused here, while 6 passes and falls at the final check as 6000.
    if (v > max / 1000 + 1) return false;
  }
  v *= 1000;
  long scale = 100, part = 0;
  bool rest = false;
  for (char c : frac) {
    // The first three digits count 100, 10 and 1 ms; then scale is 0 and a later nonzero digit
    // only sets rest. "0.0015" gives part 1 and rest, so 2 ms.
    if (scale > 0) part += (c - '0') * scale, scale /= 10;
    else if (c != '0') rest = true;
  }
  v += part + (rest ? 1 : 0);  // rounded up to the next millisecond
  if (v > max) return false;
  *ms = v;
  return true;
}

}  // namespace quonctl
