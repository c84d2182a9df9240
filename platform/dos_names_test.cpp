/*
 * Checks the name and code page functions with tables of literal cases, each row run on its own,
 * so a failure names the row that broke. Two loops go further: one sends every byte value out to a
 * host name and back, the other compares the upper half of the table with the system's iconv. The
 * tests share no state and can run in any order.
 */
#include "platform/dos_names.h"

#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

// The rows turn on the split at the first dot and on blank padding. "a.b.htm" has the extension
// "b.htm", so "*.htm" fails at "h" against "b". In "*.h?m" against "page.hm" the "?" takes the
// "m", and the pattern's own "m" then meets a padding blank and fails, while in "*.ht?" the "?"
// itself meets the blank and matches.
TEST(MatchesPattern, MatchesAsTheOldDirectorySearchDid) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.htm", "INDEX.HTM", true},
      {"*.htm", "index.htm", true},
      {"*.HTM", "Index.Htm", true},
      {"*.htm", "index.html", false},
      {"*.htm", "index.ht", false},
      {"*.htm", "a.b.htm", false},
      {"*.*", "README", true},
      {"*.*", "a.b.htm", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "INDEX.HTM", false},
      {"*", ".", true},
      {"*", "..", true},
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"A?.HTM", "A.HTM", true},
      {"A?.HTM", "AB.HTM", true},
      {"A?.HTM", "ab.htm", true},
      {"A?.HTM", "ABC.HTM", false},
      {"A?.HTM", "B.HTM", false},
      {"*.ht?", "page.ht", true},
      {"*.h?m", "page.hm", false},
      {"A*Z.TXT", "ABC.TXT", true},  // "*" takes the rest of its part
      {"INDEX.HTM", "index.htm", true},
      {"INDEX", "INDEX.HTM", false},
      {"INDEX.HTM", "INDEX", false},
      {"CAF\x82.HTM", "caf\x82.htm", true},
      {"CAF\x90.HTM", "caf\x82.htm", false},  // only ASCII letters have a case
      {"", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

// The dot survives even when a part is empty: "." gives an empty part, the dot and an empty part.
// ".." gets no special treatment here, unlike in matching; its second dot leaves it without a
// short form.
TEST(ShortForm, CutsTheNameToEightAndTheExtensionToThree) {
  const struct {
    const char* name;
    std::optional<std::string> form;
  } cases[] = {
      {"index.html", "index.htm"},
      {"verylongname.htm", "verylong.htm"},
      {"readme", "readme"},
      {"longername", "longerna"},
      {"a.b.c", std::nullopt},
      {".", "."},
      {"..", std::nullopt},
      {"x.", "x."},
      {"caf\x82.html", "caf\x82.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortForm(c.name), c.form) << c.name;
}

TEST(HostNames, CodePageCharactersTravelAsUtf8AndBack) {
  // The pound sign rows are split literals because a hex escape would otherwise take the following
  // "5" as another digit.
  const struct {
    std::string cp437;
    std::string host;
  } cases[] = {
      {"index.htm", "index.htm"},
      {"caf\x82.htm", "caf\xC3\xA9.htm"},  // é
      {"\x9C"
       "5.txt",
       "\xC2\xA3"
       "5.txt"},                                                 // £
      {"\xE0\xE1", "\xCE\xB1\xC3\x9F"},                          // α ß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
      {"\xFF", "\xC2\xA0"},                                      // no-break space
      {"\x01\x7F", "\x01\x7F"},                                  // below 128: themselves
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437ToHostName(c.cp437), c.host) << c.host;
    EXPECT_EQ(hostNameToCp437(c.host), c.cp437) << c.host;
  }
  // The round trip holds only while the glyphs of bytes 128 to 255 are all different, since the
  // way back takes the first match. Byte E9h, for example, goes out as CE 98 and must return as
  // E9h.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(hostNameToCp437(cp437ToHostName(one)), one) << "byte " << byte;
  }
}

TEST(HostNames, NamesTheCodePageCannotHoldPassAsTheirBytes) {
  // In the row that mixes é with the euro sign, é alone would become 82h; the expected result
  // keeps its two UTF-8 bytes, so no name comes out half converted.
  const char* cases[] = {
      "\xFF\xFE.htm",             // not UTF-8
      "\xC3",                     // cut short
      "\xC0\xAF",                 // overlong "/"
      "\xED\xA0\x80",             // a surrogate
      "\xF4\x90\x80\x80",         // beyond the last code point
      "price\xE2\x82\xAC.htm",    // the euro sign is not in the code page
      "caf\xC3\xA9\xE2\x82\xAC",  // one missing character keeps the whole name
      "\xE2\x98\xBA.htm",         // the face glyph of code 1 is no name character
  };
  for (const char* name : cases) EXPECT_EQ(hostNameToCp437(name), name) << name;
}

TEST(CodePage437, HighHalfAgreesWithTheSystemConverter) {
  // Naming the byte order keeps iconv from writing a byte order mark, which would fill the four
  // bytes of output.
  iconv_t converter = iconv_open("UTF-32LE", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int byte = 0x80; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char out[4] = {};
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    // The casts stop a negative char from spreading its sign into the higher bits.
    const char32_t expected = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                              static_cast<uint8_t>(out[2]) << 16;
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
    EXPECT_EQ(unicodeToCp437(expected), byte) << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(CodePage437, ControlCodesShowAsThePcGlyphs) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {{0, U' '}, {1, U'\u263A'}, {13, U'\u266A'}, {26, U'\u2192'}, {127, U'\u2302'}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int{c.byte};
    // Code 0 has no way back: its glyph is the blank, which converts to 20h.
    if (c.byte != 0) {
      EXPECT_EQ(unicodeToCp437(c.glyph), c.byte) << int{c.byte};
    }
  }
  EXPECT_EQ(unicodeToCp437(U'A'), 'A');
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), std::nullopt);
}

TEST(AppendUtf8, UsesTheShortestFormAtEveryLengthBoundary) {
  const struct {
    char32_t codePoint;
    std::string bytes;
  } cases[] = {
      {U'\u007F', "\x7F"},
      {U'\u0080', "\xC2\x80"},
      {U'\u07FF', "\xDF\xBF"},
      {U'\u0800', "\xE0\xA0\x80"},
      {U'\u2302', "\xE2\x8C\x82"},
      {U'\uFFFF', "\xEF\xBF\xBF"},
      {U'\U00010000', "\xF0\x90\x80\x80"},
      {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that the function adds to the string and does not replace it.
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<uint32_t>(c.codePoint);
  }
}

}  // namespace
}  // namespace htm2txt
