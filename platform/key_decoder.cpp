#include "platform/key_decoder.h"

#include <array>
#include <string>
#include <string_view>

#include "base/code_page_437.h"
#include "base/pc_codes.h"

namespace htm2txt {

namespace {

// Longest parameter string kept of a sequence; longer ones are consumed
// and taken as unknown.
constexpr size_t kMaxParameters = 16;

// The scan code of the key that gives each printable byte on the US
// keyboard, with or without Shift.
constexpr std::array<uint8_t, 128> kPrintableScanCodes = [] {
  std::array<uint8_t, 128> codes{};
  const struct {
    std::string_view keys;
    uint8_t firstScanCode;
  } rows[] = {
      {"1234567890-=", 0x02},
      {"!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", 0x10},
      {"QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", 0x1e},
      {"ASDFGHJKL:\"~", 0x1e},
      {"\\", 0x2b},
      {"|", 0x2b},
      {"zxcvbnm,./", 0x2c},
      {"ZXCVBNM<>?", 0x2c},
      {" ", 0x39},
  };
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.keys.size(); ++i) {
      codes[static_cast<uint8_t>(row.keys[i])] = static_cast<uint8_t>(row.firstScanCode + i);
    }
  }
  return codes;
}();

bool isPrintable(uint8_t byte) { return byte >= 0x20 && byte < kDeleteByte; }

KeyStroke printableKey(uint8_t byte) { return {byte, kPrintableScanCodes[byte]}; }

// Bytes 0 to 31 as the PC gives them: Ctrl with a letter has the letter's
// scan code; a few control codes have keys of their own.
KeyStroke controlKey(uint8_t byte) {
  switch (byte) {
    case 0:
      return {0, 0x03};  // Ctrl+@ (Ctrl+2)
    case 8:
      return kBackspaceKey;
    case 9:
      return kTabKey;
    case 13:
      return kEnterKey;
    case 27:
      return kEscKey;
    case 28:
      return {28, 0x2b};  // Ctrl+Backslash
    case 29:
      return {29, 0x1b};  // Ctrl+]
    case 30:
      return {30, 0x07};  // Ctrl+^ (Ctrl+6)
    case 31:
      return {31, 0x0c};  // Ctrl+_ (Ctrl+-)
    default:
      return {byte, kPrintableScanCodes['a' + byte - 1]};
  }
}

// The scan code of Alt with the key that gives byte, where the PC has one.
std::optional<uint8_t> altScanCode(uint8_t byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
    return kPrintableScanCodes[byte];
  }
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(0x78 + (byte - '1'));
  if (byte == '0') return 0x81;
  if (byte == '-') return 0x82;
  if (byte == '=') return 0x83;
  return std::nullopt;
}

KeyStroke extendedKey(uint8_t scanCode) { return {0, scanCode}; }

constexpr uint8_t kF1 = 0x3b;

// The key of a letter that ends a CSI or SS3 sequence.
std::optional<KeyStroke> letterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return extendedKey(0x48);
    case 'B':
      return extendedKey(0x50);
    case 'C':
      return extendedKey(0x4d);
    case 'D':
      return extendedKey(kLeftArrowScan);
    case 'H':
      return extendedKey(0x47);
    case 'F':
      return extendedKey(0x4f);
    case 'P':
      return extendedKey(kF1);
    case 'Q':
      return extendedKey(kF1 + 1);
    case 'R':
      return extendedKey(kF1 + 2);
    case 'S':
      return extendedKey(kF1 + 3);
    default:
      return std::nullopt;
  }
}

// The key of ESC [ n ~ by its number n.
std::optional<KeyStroke> vt220Key(int number) {
  switch (number) {
    case 1:
    case 7:
      return extendedKey(0x47);
    case 2:
      return extendedKey(0x52);
    case 3:
      return extendedKey(0x53);
    case 4:
    case 8:
      return extendedKey(0x4f);
    case 5:
      return extendedKey(0x49);
    case 6:
      return extendedKey(0x51);
    case 23:
      return extendedKey(0x85);
    case 24:
      return extendedKey(0x86);
    default:
      break;
  }
  if (number >= 11 && number <= 15) return extendedKey(static_cast<uint8_t>(kF1 + number - 11));
  if (number >= 17 && number <= 21) return extendedKey(static_cast<uint8_t>(kF1 + 5 + number - 17));
  return std::nullopt;
}

enum class Introducer { kCsi, kSs3 };

// The key of a complete sequence: its parameter bytes and its final byte.
std::optional<KeyStroke> sequenceKey(Introducer introducer, std::string_view parameters,
                                     uint8_t final) {
  // Only plain numbers separated by ';' are key parameters; private forms
  // (mouse reports and the like) are not keys.
  if (parameters.size() > kMaxParameters ||
      parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
    return std::nullopt;
  }
  if (introducer == Introducer::kSs3 && final == 'M') return kEnterKey;  // keypad Enter
  if (introducer == Introducer::kCsi && final == 'Z') return extendedKey(0x0f);
  if (introducer == Introducer::kCsi && final == '~') {
    int number = 0;
    for (char c : parameters.substr(0, parameters.find(';'))) number = number * 10 + (c - '0');
    return vt220Key(number);
  }
  return letterKey(final);
}

// What a decoding step leaves behind: a byte it read that is not part of
// the key it decoded and begins the next one.
using ReadAhead = std::optional<uint8_t>;

// The rest of a sequence after ESC [ or ESC O: parameter and intermediate
// bytes up to a final byte.
ReadAhead decodeSequence(Introducer introducer, KeyByteSource& source,
                         std::vector<KeyStroke>& keys) {
  std::optional<uint8_t> byte = source.nextByte(kKeyByteWaitMs);
  if (!byte) {
    // ESC [ or ESC O typed as Alt+[ or Alt+O.
    if (introducer == Introducer::kSs3) {
      keys.push_back(extendedKey(*altScanCode('O')));
    } else {
      keys.push_back(kEscKey);
      keys.push_back(printableKey('['));
    }
    return std::nullopt;
  }
  if (introducer == Introducer::kCsi && *byte == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    const std::optional<uint8_t> letter = source.nextByte(kKeyByteWaitMs);
    if (letter && *letter >= 'A' && *letter <= 'E') {
      keys.push_back(extendedKey(static_cast<uint8_t>(kF1 + *letter - 'A')));
    }
    return std::nullopt;
  }
  std::string parameters;
  for (;;) {
    if (*byte >= 0x40 && *byte <= 0x7e) {
      if (std::optional<KeyStroke> key = sequenceKey(introducer, parameters, *byte)) {
        keys.push_back(*key);
      }
      return std::nullopt;
    }
    // A byte that cannot stand inside a sequence ends it unfinished (it is
    // dropped) and begins the next key.
    if (*byte < 0x20 || *byte > 0x3f) return byte;
    if (parameters.size() <= kMaxParameters) parameters.push_back(static_cast<char>(*byte));
    byte = source.nextByte(kKeyByteWaitMs);
    if (!byte) return std::nullopt;  // cut off: dropped
  }
}

// A UTF-8 character from its first byte: as many more bytes as the first
// announces, each waited for as a key's byte, then decoded as a whole.
ReadAhead decodeCharacter(uint8_t lead, KeyByteSource& source, std::vector<KeyStroke>& keys) {
  const size_t length = utf8SequenceLength(lead);
  if (length < 2) return std::nullopt;  // not a first byte: ignored
  std::string bytes(1, static_cast<char>(lead));
  while (bytes.size() < length) {
    const std::optional<uint8_t> byte = source.nextByte(kKeyByteWaitMs);
    if (!byte) return std::nullopt;
    // A byte that cannot go on a character ends it unfinished (it is
    // dropped) and begins the next key.
    if ((*byte & 0xc0) != 0x80) return byte;
    bytes += static_cast<char>(*byte);
  }
  size_t at = 0;
  // An overlong form, a surrogate or a value past 10FFFFh is no key.
  const std::optional<char32_t> codePoint = decodeUtf8(bytes, at);
  if (!codePoint) return std::nullopt;
  if (std::optional<uint8_t> byte = unicodeToCp437(*codePoint)) keys.push_back({*byte, 0});
  return std::nullopt;
}

// One key beginning with first.
ReadAhead decodeFrom(uint8_t first, KeyByteSource& source, std::vector<KeyStroke>& keys) {
  if (first == kEscapeByte) {
    const std::optional<uint8_t> next = source.nextByte(kKeyByteWaitMs);
    if (!next) {
      keys.push_back(kEscKey);
      return std::nullopt;
    }
    if (*next == '[') return decodeSequence(Introducer::kCsi, source, keys);
    if (*next == 'O') return decodeSequence(Introducer::kSs3, source, keys);
    if (isPrintable(*next)) {
      if (std::optional<uint8_t> scanCode = altScanCode(*next)) {
        keys.push_back(extendedKey(*scanCode));
      } else {
        keys.push_back(kEscKey);
        keys.push_back(printableKey(*next));
      }
      return std::nullopt;
    }
    keys.push_back(kEscKey);
    return next;
  }
  if (first < 0x20) {
    keys.push_back(controlKey(first));
  } else if (first < kDeleteByte) {
    keys.push_back(printableKey(first));
  } else if (first == kDeleteByte) {
    keys.push_back(kBackspaceKey);
  } else {
    return decodeCharacter(first, source, keys);
  }
  return std::nullopt;
}

}  // namespace

std::vector<KeyStroke> decodeKey(KeyByteSource& source) {
  std::vector<KeyStroke> keys;
  ReadAhead byte = source.nextByte(kWaitForever);
  while (byte) byte = decodeFrom(*byte, source, keys);
  return keys;
}

}  // namespace htm2txt
