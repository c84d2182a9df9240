// The old PC's vocabulary that the system and both platforms share: the
// bytes that have a meaning in files and typed lines, and the keys the line
// editor acts on, each as the PC's keyboard delivers it (character code and
// scan code).
#pragma once

#include <cstdint>

#include "base/machine_services.h"

namespace htm2txt {

inline constexpr uint8_t kTabByte = 0x09;
inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kEndOfFileMark = 0x1A;  // ends the input of a text file
inline constexpr uint8_t kEscapeByte = 0x1B;
inline constexpr uint8_t kBlank = 0x20;
inline constexpr uint8_t kDeleteByte = 0x7F;

inline constexpr KeyStroke kEnterKey{13, 0x1C};
inline constexpr KeyStroke kBackspaceKey{8, 0x0E};
inline constexpr KeyStroke kEscKey{27, 0x01};
inline constexpr KeyStroke kTabKey{9, 0x0F};
// Keys without a character have code 0; Left arrow is told by its scan code.
inline constexpr uint8_t kLeftArrowScan = 0x4B;
inline constexpr KeyStroke kLeftArrowKey{0, kLeftArrowScan};

// The letter case the old system knows: a to z only.
constexpr uint8_t upperAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}
constexpr uint8_t lowerAscii(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

}  // namespace htm2txt
