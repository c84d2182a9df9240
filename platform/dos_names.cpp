#include "platform/dos_names.h"

#include <algorithm>

namespace htm2txt {

namespace {

// The glyph of every code: 0 shows as a blank, 1 to 31 and 127 as the PC's
// symbols, 128 to 255 as the code page's letters, lines and signs.
// clang-format off
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

struct NameParts {
  std::string_view name;
  std::string_view extension;
};

// The name part runs to the first dot; the extension part is the rest. The
// directory's own entries "." and ".." are all name part, as the old system
// stored them.
NameParts splitName(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// One part of the pattern against one part of the name, both padded with
// blanks to the same width: "*" turns the rest of the pattern part into
// "?", and "?" matches any character, a padding blank included.
bool partMatches(std::string_view pattern, std::string_view part) {
  const size_t width = std::max(pattern.size(), part.size());
  bool star = false;
  for (size_t i = 0; i < width; ++i) {
    if (!star && i < pattern.size() && pattern[i] == '*') star = true;
    if (star) continue;
    const uint8_t p = i < pattern.size() ? static_cast<uint8_t>(pattern[i]) : ' ';
    const uint8_t n = i < part.size() ? static_cast<uint8_t>(part[i]) : ' ';
    if (p == '?') continue;
    if (upper(p) != upper(n)) return false;
  }
  return true;
}

// The byte 128 to 255 whose character is codePoint. The glyphs of the
// control codes take no part: in a name, bytes below 128 stand for themselves.
std::optional<uint8_t> highByteOf(char32_t codePoint) {
  for (int code = 0x80; code < 256; ++code) {
    if (kCp437[code] == codePoint) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

// Decodes the UTF-8 sequence at text[at], advancing at past it; nullopt for
// anything but the shortest form of a scalar value.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length;
  char32_t value;
  char32_t smallest;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

}  // namespace

char32_t cp437ToUnicode(uint8_t byte) { return kCp437[byte]; }

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xc0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xe0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  }
}

std::optional<uint8_t> unicodeToCp437(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  for (int code = 1; code < 256; ++code) {
    if (code == ' ') code = 0x7f;
    if (kCp437[code] == codePoint) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

std::string hostNameToCp437(std::string_view hostName) {
  std::string name;
  name.reserve(hostName.size());
  size_t at = 0;
  while (at < hostName.size()) {
    const std::optional<char32_t> codePoint = decodeUtf8(hostName, at);
    if (!codePoint) return std::string(hostName);
    if (*codePoint < 0x80) {
      name += static_cast<char>(*codePoint);
      continue;
    }
    const std::optional<uint8_t> byte = highByteOf(*codePoint);
    if (!byte) return std::string(hostName);
    name += static_cast<char>(*byte);
  }
  return name;
}

std::string cp437ToHostName(std::string_view name) {
  std::string hostName;
  hostName.reserve(name.size());
  for (const char c : name) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      hostName += c;
    } else {
      appendUtf8(hostName, kCp437[byte]);
    }
  }
  return hostName;
}

std::optional<std::string> shortForm(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name.substr(0, 8));
  if (name.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  std::string form(name.substr(0, std::min<size_t>(dot, 8)));
  form += '.';
  form += name.substr(dot + 1, 3);
  return form;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  const NameParts p = splitName(pattern);
  const NameParts n = splitName(name);
  return partMatches(p.name, n.name) && partMatches(p.extension, n.extension);
}

}  // namespace htm2txt
