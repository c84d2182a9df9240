/*
 * Checks the byte-to-glyph tables in both directions against the system's iconv and a few fixed
 * glyphs, and the UTF-8 functions against rows of cases at the edges of each sequence length. The
 * tests share no state and can run in any order. Rows are checked with EXPECT, so one wrong row
 * does not hide those after it.
 */
#include "base/code_page_437.h"

#include <iconv.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

TEST(CodePage437, HighHalfAgreesWithTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-32LE", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int byte = 0x80; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char out[4] = {};
    char* inPtr = &in;
    // iconv moves both pointers and lowers both counts as it converts, so they are set up afresh
    // for each byte.
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    // The lowest byte comes first: 80h arrives as C7 00 00 00 and gives U+00C7. The fourth byte is
    // always zero, as code points end at 10FFFFh.
    const char32_t expected = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                              static_cast<uint8_t>(out[2]) << 16;
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
    // An empty optional equals no number, so a character missing from the reverse table fails here
    // too.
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
    // Byte 0 shows as a blank, and a blank goes back to its own code 32, so 0 has no way back.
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
    // The text already there must stay in front of what is appended.
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<uint32_t>(c.codePoint);
  }
}

// C0h and C1h count as 2 though they begin only overlong forms; refusing those is left to
// decodeUtf8.
TEST(Utf8SequenceLength, FollowsTheHighBitsOfTheFirstByte) {
  const struct {
    uint8_t lead;
    size_t length;
  } cases[] = {
      {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xC1, 2}, {0xC2, 2},
      {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF7, 4}, {0xF8, 0}, {0xFF, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8SequenceLength(c.lead), c.length) << std::hex << int{c.lead};
  }
}

TEST(DecodeUtf8, TakesOnlyTheShortestFormOfAScalarValue) {
  // next: where the decoding leaves the position, which stays at 0 for a
  // sequence that is no character.
  const struct {
    // Worked out by their bits, C0 AF would be 2Fh, which fits in one byte, ED A0 80 would be
    // D800h, and F4 90 80 80 would be 110000h.
    std::string bytes;
    std::optional<char32_t> codePoint;
    size_t next;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9x", U'\u00E9', 2},
      {"\xE2\x8C\x82", U'\u2302', 3},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\xC3", std::nullopt, 0},              // cut short
      {"\xE2\x8C", std::nullopt, 0},          // cut short
      {"\xC3)", std::nullopt, 0},             // a broken continuation byte: ASCII
      {"\xC3\xC3\xA9", std::nullopt, 0},      // a broken continuation byte: a lead byte
      {"\xE2\x8C(", std::nullopt, 0},         // the last of three bytes broken
      {"\xE2(\x82", std::nullopt, 0},         // the middle one broken
      {"\xF0\x9F\x98 ", std::nullopt, 0},     // the last of four bytes broken
      {"\xA9", std::nullopt, 0},              // a continuation byte first
      {"\xC0\xAF", std::nullopt, 0},          // overlong
      {"\xED\xA0\x80", std::nullopt, 0},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt, 0},  // past the last code point
      {"\xF8\x88\x80\x80\x80", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    size_t at = 0;
    EXPECT_EQ(decodeUtf8(c.bytes, at), c.codePoint) << testing::PrintToString(c.bytes);
    EXPECT_EQ(at, c.next) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace htm2txt
