// The old system's file names on a Linux host: code page 437 bytes against
// UTF-8 host names, short 8.3 forms of long names, and wildcard matching.
#pragma once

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

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

// A host name (UTF-8) in code page 437: bytes 0 to 127 stand for
// themselves, characters the code page has become their byte; a name that
// is not valid UTF-8, or holds a character the code page lacks, passes as
// its bytes.
std::string hostNameToCp437(std::string_view hostName);

// A code page 437 name as a UTF-8 host name: bytes 128 to 255 become their
// characters.
std::string cp437ToHostName(std::string_view name);

// The short form of a name with at most one dot: the part before it cut to
// 8 bytes, a dot, the part after it cut to 3. A name without a dot is cut
// to 8. A name with more than one dot has no short form (nullopt).
std::optional<std::string> shortForm(std::string_view name);

// Whether name matches pattern (the last component of a search pattern) as
// the old system's directory search matches: the name part (up to the first
// dot) and the extension part (after it) separately, "*" matching the rest
// of its part, "?" any one character or none at the end of the part,
// letters without regard to case. A pattern without a dot matches only
// names without an extension, as it did there. The entries "." and ".."
// are all name part, without an extension.
bool matchesPattern(std::string_view pattern, std::string_view name);

}  // namespace htm2txt
