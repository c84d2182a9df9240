// The bytes a drawing of the Linux terminal is made of, named for the tests
// that compare whole drawings (the glossary of the sequences is at the top
// of platform/terminal/terminal_linux.cpp).
#pragma once

#include <string>

namespace htm2txt {

inline const std::string kWrapOff = "\x1b[?7l";
inline const std::string kWrapOn = "\x1b[?7h";
inline const std::string kHide = "\x1b[?25l";
inline const std::string kShow = "\x1b[?25h";
inline const std::string kPlain = "\x1b[0m";
inline const std::string kErase = "\x1b[2J";
inline const std::string kKeypadApplication = "\x1b=";
inline const std::string kKeypadNormal = "\x1b>";
// The modes the drawing sets first: origin mode off, the whole screen as
// the scroll region, insert mode off, G0 ASCII and in use, default
// colours, normal cursor keys.
inline const std::string kDrawingModeBytes = "\x1b[?6l\x1b[r\x1b[4l\x1b(B\x0f\x1b[0m\x1b[?1l";
// ... and with them, at the first drawing, the keypad in normal mode.
inline const std::string kStartModes = kDrawingModeBytes + kKeypadNormal;
// What the terminal gets when it is given back: colours, insert mode, G0,
// cursor keys and keypad as a program expects them, line wrap on, the
// cursor shown.
inline const std::string kRestore = "\x1b[0m\x1b[4l\x1b(B\x0f\x1b[?1l\x1b>\x1b[?7h\x1b[?25h";

// The cursor to row and column, counted from 1.
inline std::string cursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The first drawing of a blank grid (blanks of attribute 7) with the
// cursor hidden at the home position: the modes, the whole display erased,
// every visible cell, one positioning per row.
inline std::string blankDrawing(int rows, int columns) {
  std::string text = kStartModes + kHide + kWrapOff + kErase;
  for (int r = 1; r <= rows; ++r) {
    text += cursorTo(r, 1) + std::string(static_cast<size_t>(columns), ' ');
  }
  return text + cursorTo(1, 1) + kWrapOn;
}

}  // namespace htm2txt
