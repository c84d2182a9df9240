// The PC's character set, code page 437, and the UTF-8 form of its
// characters: the glyph of every byte, shown on the screen and used in host
// names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace htm2txt {

// The Unicode code point of a code page 437 byte (0 to 255); codes 0 to 31
// and 127 give the PC's glyphs (0 a blank, 1 a face, ... 127 a house).
char32_t cp437ToUnicode(uint8_t byte);

// The code page 437 byte of a code point, if the code page has it. Code
// points below 128 stand for themselves.
std::optional<uint8_t> unicodeToCp437(char32_t codePoint);

// The byte 128 to 255 whose character is codePoint, if any. The glyphs of
// the control codes take no part: in a name, bytes below 128 stand for
// themselves.
std::optional<uint8_t> highHalfByteOf(char32_t codePoint);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

// The length of the UTF-8 sequence that a byte begins: 1 for ASCII, 2 to 4
// for a lead byte (by its high bits alone), 0 for a byte that begins none
// (a continuation byte, or F8h and up).
size_t utf8SequenceLength(uint8_t lead);

// Decodes the UTF-8 sequence that begins at text[at] (at < text.size()),
// advancing at past it; nullopt, with at unchanged, for anything but the
// shortest form of a scalar value (an overlong form, a surrogate, a value
// past 10FFFFh, a cut or broken sequence).
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& at);

}  // namespace htm2txt
