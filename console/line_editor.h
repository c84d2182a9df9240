// Keyboard line input: a prompt, an edited line, and the value taken from it.
#pragma once

#include <cstdint>
#include <span>

namespace htm2txt {

struct Runtime;
class Text;

// Writes the prompt, "?" and a blank, lets the user type and correct one
// line of at most 255 bytes (Enter ends it), ends the screen line, and
// returns the first field of the line: leading blanks, tabs and line feeds
// skipped, then a quoted value up to the next double quote or an unquoted
// one up to the first comma. Raises only the text storage errors (14, 7).
Text promptAndReadLine(Runtime& rt, const Text& prompt);

// The value taken from a typed line, by the rules above.
std::span<const uint8_t> takeValue(std::span<const uint8_t> line);

}  // namespace htm2txt
