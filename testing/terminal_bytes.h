// The bytes a drawing of the Linux terminal is made of, named for the tests
// that compare whole drawings (the glossary of the sequences is at the top
// of platform/terminal_linux.cpp).
#pragma once

#include <string>

namespace htm2txt {

inline const std::string kWrapOff = "\x1b[?7l";
inline const std::string kWrapOn = "\x1b[?7h";
inline const std::string kHide = "\x1b[?25l";
inline const std::string kShow = "\x1b[?25h";
inline const std::string kPlain = "\x1b[0m";
inline const std::string kErase = "\x1b[2J";
// What the terminal gets when it is given back.
inline const std::string kRestore = kPlain + kWrapOn + kShow;

// The cursor to row and column, counted from 1.
inline std::string cursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The first drawing of a blank grid (blanks of attribute 7) with the
// cursor hidden at the home position: every visible cell, one positioning
// per row.
inline std::string blankDrawing(int rows, int columns) {
  std::string text = kHide + kWrapOff;
  for (int r = 1; r <= rows; ++r) {
    text += cursorTo(r, 1);
    if (r == 1) text += kPlain;
    text += std::string(static_cast<size_t>(columns), ' ');
  }
  return text + cursorTo(1, 1) + kWrapOn;
}

}  // namespace htm2txt
