// Keyboard line input: a prompt, an edited line, and the value taken from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/machine_services.h"

namespace htm2txt {

struct ScreenState;
class Text;
class TextStorage;

// Writes the prompt, "?" and a blank, lets the user type and correct one
// line of at most 255 bytes (Enter ends it), ends the screen line, and
// returns the first field of the line: leading blanks, tabs and line feeds
// skipped, then a quoted value up to the next double quote or an unquoted
// one up to the first comma. Raises only the text storage errors (14, 7).
// Keys come from the screen's machine, told of the edit's start and end
// (setLineEditing) around the keys it reads. The value is made in texts.
Text promptAndReadLine(ScreenState& screen, TextStorage& texts, const Text& prompt);

// The value taken from a typed line, by the rules above.
std::span<const uint8_t> takeValue(std::span<const uint8_t> line);

// The line being edited: the bytes typed so far. Bytes are only added at
// the end and removed from the end; every typed byte is echoed at the
// screen's cursor and every removed one blanked there.
struct LineEditor {
  static constexpr uint16_t kCapacity = 255;
  std::array<uint8_t, kCapacity> bytes{};
  uint16_t count = 0;

  std::span<const uint8_t> line() const { return {bytes.data(), count}; }
};

// Handles one key: Enter (13) ends the edit and gives true, with nothing
// echoed; Backspace (8) and Left arrow (0 / scan 4Bh) remove and blank the
// last byte; Esc (27) removes and blanks them all, last first; any other key
// appends its character code (0 for keys without a character) and echoes it,
// unless 255 bytes are typed already, when it is ignored.
bool feedKey(ScreenState& screen, LineEditor& editor, KeyStroke key);

}  // namespace htm2txt
