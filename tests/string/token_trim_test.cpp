// Tokenising, trimming, lower-casing and colon escaping: cursor rules, the trim rule, destinations, sizes.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// The text is taken by value because tokenising writes terminators into it. Each token is copied
// into the vector, since the pointers lead into this local string.
std::vector<std::string> tokens(std::string text, const char *delim) {
  std::vector<std::string> out;
  char *cursor = text.data();
  while (char *t = QLIBCStrTokIndex(&cursor, delim)) out.emplace_back(t);
  // The null cursor marks the end: a further call would return null again instead of reading past
  // the text.
  EXPECT_EQ(cursor, nullptr);
  return out;
}
}  // namespace

TEST(TokIndex, SkipsEmptyFieldsAndEndsWithNullCursor) {
  struct {
    const char *text, *delim;
    std::vector<std::string> want;
  } cases[] = {
      {"==a==b=", "=", {"a", "b"}},
      {"abc", "=", {"abc"}},
      {"", "=", {}},
      {"===", "=", {}},
      {" a\tb  c ", " \t", {"a", "b", "c"}},
      {"k=v=w", "=", {"k", "v", "w"}},
  };
  // delim is a set of characters, not one string: with " \t" either a space or a tab ends a token.
  for (const auto &c : cases) EXPECT_EQ(tokens(c.text, c.delim), c.want) << c.text;
}

TEST(TokIndex, OverwritesTheDelimiterAndAdvancesTheCursor) {
  char text[] = "ab=cd";
  char *cursor = text;
  char *t = QLIBCStrTokIndex(&cursor, "=");
  // The token is not a copy but points into the caller's text, so it lives only as long as that
  // buffer.
  EXPECT_EQ(t, text);
  EXPECT_EQ(text[2], '\0');
  // The delimiter at index 2 became the terminator of "ab", and the next search starts right after
  // it.
  EXPECT_EQ(cursor, text + 3);
}

TEST(TokIndex, NullArgumentsGiveNullWithoutRecording) {
  QLIBCErrSetEx(0, nullptr, 0);
  char text[] = "x";
  char *cursor = text;
  char *nullCursor = nullptr;
  EXPECT_EQ(QLIBCStrTokIndex(nullptr, "="), nullptr);
  EXPECT_EQ(QLIBCStrTokIndex(&nullCursor, "="), nullptr);
  EXPECT_EQ(QLIBCStrTokIndex(&cursor, nullptr), nullptr);
  // A null cursor is how a token loop normally ends, so it must not leave an error behind for a
  // later check to find.
  EXPECT_EQ(QLIBCErrGet(), 0);
}

TEST(TrimSpace, TrimRuleCases) {
  struct {
    const char *in, *want;
  } cases[] = {
      {"\t \"a b\" \r\n", "a b"},
      {"\"\"", ""},
      {" \" ", "\""},          // one quote is no pair
      {"  \"a\"b  ", "\"a\"b"}, // last byte is no quote
      {"\vx\v", "\vx\v"},       // vertical tab is not white space
      {"", ""},
      {" \t\r\n", ""},
      {"\" a \"", " a "},       // nothing trimmed inside the quotes
      {"\"\"x\"\"", "\"x\""},   // only one pair removed
  };
  for (const auto &c : cases) {
    std::string s = c.in;
    // White space goes first and then at most one pair of quotes, with no second trim: "\" a \""
    // keeps its inner spaces. Null as destination means in place, and the return value is the new
    // length.
    int n = QLIBCStrTrimSpace(s.data(), nullptr);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << '[' << c.in << ']';
    EXPECT_STREQ(s.c_str(), c.want) << '[' << c.in << ']';
  }
}

TEST(TrimSpace, DestinationRules) {
  char text[] = "  ab  ";
  char out[16] = "zzzzzzzzzzzzzzz";
  EXPECT_EQ(QLIBCStrTrimSpace(text, out), 2);
  EXPECT_STREQ(out, "ab");
  EXPECT_STREQ(text, "  ab  ");  // source untouched

  char self[] = " q ";
  // The source itself is accepted as destination and means the same as null.
  EXPECT_EQ(QLIBCStrTrimSpace(self, self), 1);
  EXPECT_STREQ(self, "q");

  char inside[] = "  ab  ";
  QLIBCErrSetEx(0, nullptr, 0);
  // A destination elsewhere inside the source would overlap it, so it is refused before a byte
  // changes.
  EXPECT_EQ(QLIBCStrTrimSpace(inside, inside + 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "string_trim_space");
  // The text has six characters, so index 6 is its terminator, and the overlap check has to count
  // that byte too.
  EXPECT_EQ(QLIBCStrTrimSpace(inside, inside + 6), -1);  // the terminator is inside too
  EXPECT_STREQ(inside, "  ab  ");

  EXPECT_EQ(QLIBCStrTrimSpace(nullptr, out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Trim, UsesTheGivenSetAndNeverRemovesQuotes) {
  struct {
    const char *in;
    const char *set;
    const char *want;
  } cases[] = {
      {"xxaxbxx", "x", "axb"},
      {" \"a\" ", nullptr, "\"a\""},
      {"\t\nab\r", nullptr, "ab"},
      {"  ab  ", "", "  ab  "},  // an empty set trims nothing
      {"xxxx", "x", ""},
  };
  for (const auto &c : cases) {
    std::string s = c.in;
    // A null set selects the default white space, whereas an empty set really is empty and trims
    // nothing.
    EXPECT_EQ(QLIBCStrTrim(s.data(), nullptr, c.set), static_cast<int>(std::strlen(c.want)));
    EXPECT_STREQ(s.c_str(), c.want);
  }
  char t[] = "abc";
  // The overlap is refused even though nothing in "abc" would be trimmed, so the check does not
  // depend on the text.
  EXPECT_EQ(QLIBCStrTrim(t, t + 2, "x"), -1);
  EXPECT_STREQ(QLIBCErrorGetFile(), "string_trim");
}

TEST(CaseLower, SizeIncludesTheTerminator) {
  char src[] = "ABC";
  char out[4];
  // On success the function returns the buffer that holds the result, here out and below the
  // source itself when no output is given.
  EXPECT_EQ(QLIBCStrCaseLower(src, nullptr, out, 4), out);
  EXPECT_STREQ(out, "abc");
  char src4[] = "ABCD";
  QLIBCErrSetEx(0, nullptr, 0);
  // Four letters and the terminator need 5 bytes, so a size of 4 fails as a whole; the text is not
  // cut.
  EXPECT_EQ(QLIBCStrCaseLower(src4, nullptr, out, 4), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  // A negative size must count as too small, not turn into a huge unsigned value.
  EXPECT_EQ(QLIBCStrCaseLower(src4, nullptr, out, -1), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(QLIBCStrCaseLower(src4, nullptr, nullptr, 0), src4);  // in place, size ignored
  EXPECT_STREQ(src4, "abcd");
  char bytes[] = "\xC3\x84X";  // only ASCII letters change in the C locale
  QLIBCStrCaseLower(bytes, nullptr, nullptr, 0);
  EXPECT_STREQ(bytes, "\xC3\x84x");
  EXPECT_EQ(QLIBCStrCaseLower(nullptr, nullptr, out, 4), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Colon, EncodeCountsCharactersNotBytes) {
  char out[16];
  std::memset(out, 'Z', sizeof out);
  // A colon becomes ";," and a semicolon ";;", so five characters grow to 7. The size leaves out
  // the terminator, so the buffer must have size + 1 bytes.
  EXPECT_EQ(QLIBCStrEncodeColon("a:b;c", out, 7), 7);
  EXPECT_STREQ(out, "a;,b;;c");  // the terminator went to index 7
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCStrEncodeColon("a:b;c", out, 6), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  // With size 0 the empty text still writes its terminator to out[0], so even here one byte of
  // memory is needed.
  EXPECT_EQ(QLIBCStrEncodeColon("", out, 0), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(QLIBCStrEncodeColon("", out, -1), -1);  // no room even for the NUL
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
}

TEST(Colon, DecodeCases) {
  struct {
    const char *in;
    int size;
    int want;
    const char *wantText;
  } cases[] = {
      {"a;,b;;c", 7, 5, "a:b;c"},
      {"ab;xcd", 6, 2, "ab"},  // unknown escape ends the text, no failure
      {"ab;", 3, 2, "ab"},
      {"abc", 3, 3, "abc"},    // exactly size bytes is accepted
      {"", 0, 0, ""},
  };
  for (const auto &c : cases) {
    char out[16];
    // The size is compared with the length of the escaped source, not of the result: "a;,b;;c"
    // needs 7 although it decodes to 5 characters. After an unknown escape the rest is dropped, so
    // "ab;xcd" gives "ab".
    EXPECT_EQ(QLIBCStrDecodeColon(c.in, out, c.size), c.want) << c.in;
    EXPECT_STREQ(out, c.wantText) << c.in;
  }
  char out[8] = "keep";
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCStrDecodeColon("abcd", out, 3), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(out, "keep");  // refused before anything is written
  EXPECT_EQ(QLIBCStrDecodeColon("", out, -1), -1);
}

TEST(Colon, RoundTripOfEveryByte) {
  std::string src;
  // Starts at 1 because a zero byte would end the source string early.
  for (int c = 1; c < 256; ++c) src += static_cast<char>(c);
  // Runs of both special characters check that the escape pairs are read strictly from left to
  // right.
  src += "::;;:;";
  // In the worst case every byte doubles, plus one byte for the terminator. The call then passes
  // the size less one, as its bound leaves the terminator out.
  std::vector<char> enc(src.size() * 2 + 1);
  int n = QLIBCStrEncodeColon(src.c_str(), enc.data(), static_cast<int>(enc.size() - 1));
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(enc.data()).find(':'), std::string::npos);
  // The decoder's bound is the escaped source's length.
  std::vector<char> dec(static_cast<size_t>(n) + 1);
  ASSERT_EQ(QLIBCStrDecodeColon(enc.data(), dec.data(), n),
            static_cast<int>(src.size()));
  EXPECT_EQ(std::string(dec.data()), src);
}

TEST(Colon, RefusesBadOutputs) {
  char self[] = "a:b";
  struct {
    const char *src;
    // The last two cases overlap the source. Encoding turns one character into two, so writing
    // there would destroy input that has not been read yet.
    char *out;
  } cases[] = {{nullptr, self}, {self, nullptr}, {self, self}, {self, self + 1}};
  for (const auto &c : cases) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCStrEncodeColon(c.src, c.out, 10), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(QLIBCErrorGetFile(), "string_encode_colon");
    EXPECT_EQ(QLIBCStrDecodeColon(c.src, c.out, 10), -1);
    // The error is not cleared between the two calls, so seeing the decoder's own name proves that
    // it recorded its refusal itself.
    EXPECT_STREQ(QLIBCErrorGetFile(), "string_decode_colon");
  }
  // After all the refusals the source is intact, so the checks came before any write.
  EXPECT_STREQ(self, "a:b");
}
