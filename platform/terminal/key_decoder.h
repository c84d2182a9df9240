// Turns the bytes a terminal sends for its keys into the keys of the PC
// keyboard: a character code and a scan code each.
//
// Bytes stand for these keys:
// - CR (13) is Enter 13/1Ch; LF (10, Ctrl+J) stays 10; DEL (127) and BS (8)
//   are Backspace 8/0Eh; Tab is 9/0Fh; other bytes 0 to 31 and the printable
//   bytes 32 to 126 are their own codes, with the scan code of the key that
//   gives them on the PC's US keyboard (Ctrl+A is 1/1Eh, 'a' is 61h/1Eh).
// - ESC alone (nothing follows within kKeyByteWaitMs) is Esc 27/01h.
// - The escape sequences of the cursor, editing, function and keypad keys
//   are keys with character code 0 and the PC's scan codes: Up 48h, Down
//   50h, Left 4Bh, Right 4Dh, Home 47h, End 4Fh, Insert 52h, Delete 53h,
//   Page Up 49h, Page Down 51h, F1 to F10 3Bh to 44h, F11 85h, F12 86h,
//   Shift+Tab 0Fh. Their forms: CSI (ESC [ A), SS3 (ESC O A), VT220
//   (ESC [ n ~), the Linux console's (ESC [ [ A for F1, ESC [ 25 ~ for
//   Shift+F1), and rxvt's (ESC O a, ESC [ a, ESC [ n ^, ESC [ n $).
//   Modifiers, as a parameter (ESC [ 1 ; 5 D) or in rxvt's forms, give the
//   PC's key with Shift, Ctrl or Alt (Ctrl+Left 73h, Alt+Left 9Bh, Shift+F1
//   54h, Ctrl+F1 5Eh, Alt+F1 68h; Shift with a cursor key is the key
//   itself); Alt wins over Ctrl, Ctrl over Shift. The keypad in
//   application mode (ESC O p to ESC O y, ESC O j to ESC O o, ESC O M)
//   gives the keypad's digits, operators and Enter. A sequence the decoder
//   does not know is consumed whole and gives no key.
// - ESC followed at once by any other key, another complete escape
//   sequence included, is that key with Alt: code 0 and the PC's scan code
//   (Alt+A 1Eh, Alt+1 78h, Alt+Enter 1Ch, Alt+Tab A5h, Alt+Up 98h); a key
//   that has no Alt form on the PC gives no key.
// - A UTF-8 character outside ASCII is its code page 437 byte from 128 up,
//   with scan code 0, when the code page has the character; otherwise, and
//   for bytes that are not valid UTF-8, no key. A character never stands
//   for a control code: the glyphs of codes 1 to 31 give no key.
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
