#include "platform/terminal/key_decoder.h"

#include <array>
#include <cstddef>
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

KeyStroke extendedKey(uint8_t scanCode) { return {0, scanCode}; }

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

// The cursor, editing and function keys, with the PC's scan code of each
// alone and with Shift, Ctrl and Alt (0: the PC has no such key).
enum class Named {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12
};

struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes kNamedScanCodes[] = {
    {0x48, 0x48, 0x8d, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xa0},  // Down
    {0x4b, 0x4b, 0x73, 0x9b},  // Left
    {0x4d, 0x4d, 0x74, 0x9d},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4f, 0x4f, 0x75, 0x9f},  // End
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xa1},  // Page Down
    {0x52, 0x52, 0x92, 0xa2},  // Insert
    {0x53, 0x53, 0x93, 0xa3},  // Delete
    {0x3b, 0x54, 0x5e, 0x68},  // F1
    {0x3c, 0x55, 0x5f, 0x69}, {0x3d, 0x56, 0x60, 0x6a}, {0x3e, 0x57, 0x61, 0x6b},
    {0x3f, 0x58, 0x62, 0x6c}, {0x40, 0x59, 0x63, 0x6d}, {0x41, 0x5a, 0x64, 0x6e},
    {0x42, 0x5b, 0x65, 0x6f}, {0x43, 0x5c, 0x66, 0x70}, {0x44, 0x5d, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8b},  // F11
    {0x86, 0x88, 0x8a, 0x8c},  // F12
};

Named functionKey(int index) { return static_cast<Named>(static_cast<int>(Named::kF1) + index); }

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The modifier parameter of xterm's forms: 1 plus a bit each for Shift (1),
// Alt (2) and Ctrl (4).
Modifiers modifiersOf(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0};
}

std::optional<KeyStroke> namedKey(Named key, Modifiers with) {
  const ScanCodes& codes = kNamedScanCodes[static_cast<int>(key)];
  const uint8_t scan = with.alt     ? codes.alt
                       : with.ctrl  ? codes.ctrl
                       : with.shift ? codes.shift
                                    : codes.plain;
  if (scan == 0) return std::nullopt;
  return extendedKey(scan);
}

// The Alt form of a key that arrived after ESC, where the PC has one.
std::optional<KeyStroke> withAlt(KeyStroke key) {
  if (key.charCode == 0) {
    for (const ScanCodes& codes : kNamedScanCodes) {
      if (key.scanCode == codes.plain || key.scanCode == codes.shift ||
          key.scanCode == codes.ctrl) {
        return extendedKey(codes.alt);
      }
    }
    return std::nullopt;
  }
  if (key.charCode == ' ') return KeyStroke{' ', 0x39};
  switch (key.scanCode) {
    case 0x01:  // Esc
    case 0x0e:  // Backspace
    case 0x1c:  // Enter
      return extendedKey(key.scanCode);
    case 0x0f:  // Tab
      return extendedKey(0xa5);
    default:
      break;
  }
  // Control codes, characters outside ASCII and the keypad's keys have no
  // Alt form here.
  if (!isPrintable(key.charCode) || key.scanCode == 0x37 || key.scanCode >= 0x47) {
    return std::nullopt;
  }
  // The digit row gives 78h to 83h with Alt; the letters and the other
  // keys of the main block keep their scan codes.
  if (key.scanCode >= 0x02 && key.scanCode <= 0x0d) return extendedKey(key.scanCode + 0x76);
  return extendedKey(key.scanCode);
}

// The key of a letter that ends a CSI or SS3 sequence (A to D, H, F, P to
// S), with the modifiers it came with.
std::optional<KeyStroke> letterKey(uint8_t final, Modifiers with) {
  switch (final) {
    case 'A':
      return namedKey(Named::kUp, with);
    case 'B':
      return namedKey(Named::kDown, with);
    case 'C':
      return namedKey(Named::kRight, with);
    case 'D':
      return namedKey(Named::kLeft, with);
    case 'H':
      return namedKey(Named::kHome, with);
    case 'F':
      return namedKey(Named::kEnd, with);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return namedKey(functionKey(final - 'P'), with);
    default:
      return std::nullopt;
  }
}

// The named key of ESC [ n ~ by its number n.
std::optional<Named> vt220Key(int number) {
  switch (number) {
    case 1:
    case 7:
      return Named::kHome;
    case 2:
      return Named::kInsert;
    case 3:
      return Named::kDelete;
    case 4:
    case 8:
      return Named::kEnd;
    case 5:
      return Named::kPageUp;
    case 6:
      return Named::kPageDown;
    case 23:
      return Named::kF11;
    case 24:
      return Named::kF12;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return functionKey(number - 11);
  if (number >= 17 && number <= 21) return functionKey(number - 17 + 5);
  return std::nullopt;
}

// The Linux console's Shift with F1 to F8: ESC [ 25 ~ to ESC [ 34 ~.
std::optional<Named> shiftedConsoleKey(int number) {
  constexpr int kNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kNumbers[i] == number) return functionKey(i);
  }
  return std::nullopt;
}

// The keypad in application mode: ESC O and a letter from j to y.
std::optional<KeyStroke> keypadKey(uint8_t final) {
  // The keys' characters with Num Lock on, and their scan codes.
  static constexpr struct {
    uint8_t final;
    KeyStroke key;
  } kKeypad[] = {
      {'p', {'0', 0x52}}, {'q', {'1', 0x4f}}, {'r', {'2', 0x50}}, {'s', {'3', 0x51}},
      {'t', {'4', 0x4b}}, {'u', {'5', 0x4c}}, {'v', {'6', 0x4d}}, {'w', {'7', 0x47}},
      {'x', {'8', 0x48}}, {'y', {'9', 0x49}}, {'n', {'.', 0x53}}, {'k', {'+', 0x4e}},
      {'m', {'-', 0x4a}}, {'j', {'*', 0x37}}, {'o', {'/', 0x35}}, {'l', {',', 0x33}},
      {'X', {'=', 0x0d}}, {'M', kEnterKey},
  };
  for (const auto& entry : kKeypad) {
    if (entry.final == final) return entry.key;
  }
  return std::nullopt;
}

enum class Introducer { kCsi, kSs3 };

// The numbers of a parameter string: "1;5" gives 1 and 5; a missing
// number is 0.
struct Parameters {
  int first = 0;
  int second = 0;
};

std::optional<Parameters> numbersOf(std::string_view parameters) {
  // Only plain numbers separated by ';' are key parameters; private forms
  // (mouse reports and the like) are not keys.
  if (parameters.size() > kMaxParameters ||
      parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
    return std::nullopt;
  }
  Parameters numbers;
  int* into = &numbers.first;
  for (char c : parameters) {
    if (c == ';') {
      if (into == &numbers.second) return std::nullopt;
      into = &numbers.second;
      continue;
    }
    *into = *into * 10 + (c - '0');
  }
  return numbers;
}

// The key of a complete sequence: its parameter bytes and its final byte.
std::optional<KeyStroke> sequenceKey(Introducer introducer, std::string_view parameters,
                                     uint8_t final) {
  const std::optional<Parameters> numbers = numbersOf(parameters);
  if (!numbers) return std::nullopt;
  if (introducer == Introducer::kSs3) {
    // rxvt's Ctrl with a cursor key.
    if (final >= 'a' && final <= 'd') {
      return letterKey(static_cast<uint8_t>(final - 'a' + 'A'), {.ctrl = true});
    }
    if (std::optional<KeyStroke> key = keypadKey(final)) return key;
    return letterKey(final, modifiersOf(numbers->first));
  }
  // rxvt's Shift with a cursor key.
  if (final >= 'a' && final <= 'd' && parameters.empty()) {
    return letterKey(static_cast<uint8_t>(final - 'a' + 'A'), {.shift = true});
  }
  if (final == 'Z') return extendedKey(0x0f);
  // ESC [ n ~, and rxvt's ESC [ n ^ (Ctrl), ESC [ n $ (Shift) and
  // ESC [ n @ (Ctrl and Shift).
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    Modifiers with = modifiersOf(numbers->second);
    if (final == '^' || final == '@') with.ctrl = true;
    if (final == '$' || final == '@') with.shift = true;
    if (std::optional<Named> key = vt220Key(numbers->first)) return namedKey(*key, with);
    if (std::optional<Named> key = shiftedConsoleKey(numbers->first)) {
      with.shift = true;
      return namedKey(*key, with);
    }
    return std::nullopt;
  }
  // ESC [ 1 ; m A: a number before the modifier is the key's own (1).
  return letterKey(final,
                   modifiersOf(parameters.find(';') == std::string_view::npos ? numbers->first
                                                                              : numbers->second));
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
    keys.push_back(*withAlt(printableKey(introducer == Introducer::kSs3 ? 'O' : '[')));
    return std::nullopt;
  }
  if (introducer == Introducer::kCsi && *byte == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    const std::optional<uint8_t> letter = source.nextByte(kKeyByteWaitMs);
    if (letter && *letter >= 'A' && *letter <= 'E') {
      keys.push_back(*namedKey(functionKey(*letter - 'A'), {}));
    }
    return std::nullopt;
  }
  std::string parameters;
  for (;;) {
    // rxvt ends a sequence of digits with '$' (Shift), which stands among
    // the intermediate bytes elsewhere.
    const bool rxvtShift = introducer == Introducer::kCsi && *byte == '$' && !parameters.empty() &&
                           parameters.find_first_not_of("0123456789") == std::string::npos;
    if ((*byte >= 0x40 && *byte <= 0x7e) || rxvtShift) {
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
  // Only the code page's upper half and the house of 7Fh, which no key
  // gives otherwise: a glyph of a control code (a note for 0Dh, an arrow
  // for 1Bh) would be that key, and a typed character never is.
  if (*codePoint == cp437ToUnicode(kDeleteByte)) {
    keys.push_back({kDeleteByte, 0});
  } else if (std::optional<uint8_t> byte = highHalfByteOf(*codePoint)) {
    keys.push_back({*byte, 0});
  }
  return std::nullopt;
}

// Alt for the keys of a key typed right after ESC (those of keys from first
// on), once for each ESC: the first of them becomes its Alt form where the
// PC has one, else it is dropped and the next one is first; the others stay
// as they are.
void addAlt(std::vector<KeyStroke>& keys, size_t first, size_t times) {
  for (size_t i = 0; i < times && keys.size() > first; ++i) {
    if (std::optional<KeyStroke> key = withAlt(keys[first])) {
      keys[first] = *key;
    } else {
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(first));
    }
  }
}

// One key beginning with first. ESC bytes that follow each other at once
// make one key: the key after the last of them, with Alt once for each ESC
// but one before an escape sequence or a pause, once for each before any
// other key. A loop over the bytes, so that no run of ESC bytes, however
// long, takes more stack than one.
ReadAhead decodeFrom(uint8_t first, KeyByteSource& source, std::vector<KeyStroke>& keys) {
  // The ESC bytes followed at once by another ESC or by a key that is no
  // escape sequence.
  size_t alts = 0;
  const size_t start = keys.size();
  ReadAhead next;
  for (;;) {
    if (first != kEscapeByte) {
      if (first < 0x20) {
        keys.push_back(controlKey(first));
      } else if (first < kDeleteByte) {
        keys.push_back(printableKey(first));
      } else if (first == kDeleteByte) {
        keys.push_back(kBackspaceKey);
      } else {
        next = decodeCharacter(first, source, keys);
      }
      break;
    }
    const std::optional<uint8_t> after = source.nextByte(kKeyByteWaitMs);
    if (!after) {
      keys.push_back(kEscKey);
      break;
    }
    if (*after == '[' || *after == 'O') {
      next = decodeSequence(*after == '[' ? Introducer::kCsi : Introducer::kSs3, source, keys);
      break;
    }
    ++alts;
    first = *after;
  }
  addAlt(keys, start, alts);
  return next;
}

}  // namespace

std::vector<KeyStroke> decodeKey(KeyByteSource& source) {
  std::vector<KeyStroke> keys;
  ReadAhead byte = source.nextByte(kWaitForever);
  while (byte) byte = decodeFrom(*byte, source, keys);
  return keys;
}

}  // namespace htm2txt
