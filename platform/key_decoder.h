// Turns the bytes a terminal sends for its keys into the keys of the PC
// keyboard: a character code and a scan code each.
//
// Bytes stand for these keys:
// - CR (13) is Enter 13/1Ch; LF (10, Ctrl+J) stays 10; DEL (127) and BS (8)
//   are Backspace 8/0Eh; Tab is 9/0Fh; other bytes 0 to 31 and the printable
//   bytes 32 to 126 are their own codes, with the scan code of the key that
//   gives them on the PC's US keyboard (Ctrl+A is 1/1Eh, 'a' is 61h/1Eh).
// - ESC alone (nothing follows within kKeyByteWaitMs) is Esc 27/01h.
// - The escape sequences of the cursor, editing and function keys, in their
//   CSI (ESC [), SS3 (ESC O) and VT220 (ESC [ n ~) forms, are keys with
//   character code 0 and the PC's scan codes: Up 48h, Down 50h, Left 4Bh,
//   Right 4Dh, Home 47h, End 4Fh, Insert 52h, Delete 53h, Page Up 49h,
//   Page Down 51h, F1 to F10 3Bh to 44h, F11 85h, F12 86h, Shift+Tab 0Fh.
//   Modifier parameters (ESC [ 1 ; 5 D) are accepted and ignored. A sequence
//   the decoder does not know is consumed whole and gives no key.
// - ESC followed at once by a letter, a digit, '-' or '=' is that key with
//   Alt: code 0 and the PC's scan code (Alt+A 1Eh, Alt+1 78h); followed at
//   once by another printable byte, it gives the two keys Esc and that byte.
// - A UTF-8 character outside ASCII is its code page 437 byte, with scan
//   code 0, when the code page has the character; otherwise, and for bytes
//   that are not valid UTF-8, no key.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/machine_services.h"

namespace htm2txt {

// How long the decoder waits for the next byte of a key that has begun (after
// ESC, inside a sequence or a UTF-8 character) before it takes what it has.
inline constexpr int kKeyByteWaitMs = 50;
inline constexpr int kWaitForever = -1;

class KeyByteSource {
 public:
  KeyByteSource() = default;
  KeyByteSource(const KeyByteSource&) = delete;
  KeyByteSource& operator=(const KeyByteSource&) = delete;
  virtual ~KeyByteSource() = default;

  // The next byte, waiting at most timeoutMs milliseconds for it
  // (kWaitForever: as long as it takes). nullopt when none came in time, or
  // when the input has ended.
  virtual std::optional<uint8_t> nextByte(int timeoutMs) = 0;
};

// Waits for the first byte of a key (kWaitForever), reads the rest of its
// bytes (each with kKeyByteWaitMs) and gives the keys they stand for: one
// as a rule, none for an unknown sequence or a character the code page
// lacks, two or more when bytes that began a key turned out to begin none
// (ESC followed by a control byte gives Esc, then the key of that byte).
std::vector<KeyStroke> decodeKey(KeyByteSource& source);

}  // namespace htm2txt
