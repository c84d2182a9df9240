// The text screen: a grid of 25 rows of 80 (or 40) cells in the machine's
// screen memory, written at a cursor that the console tracks itself.
//
// Rows 1 to 24 form the scrolling region; row 25 is never scrolled. When a
// write ends exactly in the last column of row 24 or 25, the scroll is
// deferred (a pending wrap, column 0) until the next byte or line end.
// Every byte value is stored and shown as its glyph: no byte has a control
// function. Rows and columns count from 1.
//
// Bytes go straight into the machine's screen memory, with no machine call
// per byte. Each operation ends by placing the machine's cursor once at the
// tracked position (minus 1 in each coordinate; while a wrap is pending, on
// the last column of row 24) and calling screenWritten once, so the machine
// shows the changes of a whole operation together. An empty write, and
// carryOutPendingWrap with no wrap pending, make no machine call at all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/machine_services.h"

namespace htm2txt {

class Text;

struct ScreenState {
  MachineServices* machine = nullptr;
  uint8_t width = 80;
  uint8_t height = 25;
  uint8_t row = 1;
  uint8_t column = 1;  // 0: a pending wrap on row height - 1
  uint8_t attribute = 7;
  bool cursorVisible = false;
  uint8_t mode = 3;  // the video mode in use
  uint8_t page = 0;  // the active display page
  uint32_t pageSize = 4096;
  uint8_t startMode = 3;
  CursorShape startCursorShape;
};

// Takes the screen over at start-up: reads the mode, page, cursor position
// and shape from the machine, hides the cursor, and scrolls once when the
// cursor stood on the last row. Modes 0 and 1 have 40 columns and pages of
// 2048 bytes, the others 80 columns and 4096 bytes; 25 rows always. A cursor
// found below row 25 or past the last column counts as standing on it. Two
// shapes that adapters misreport are corrected before they are remembered:
// 6/7 in mode 7 becomes 11/12, and 0/67h becomes 6/7.
void startConsole(ScreenState& screen, MachineServices& machine);

// Hands the screen back: the start-up mode if the machine is in another one
// now, then the machine's cursor at the tracked position and the start-up
// cursor shape. With a wrap pending the cursor is left on the last column
// of row 24.
void restoreConsole(ScreenState& screen);

// Takes width, height and page size again from the mode in use and hides the
// cursor, without asking the machine; the tracked cursor stays.
void resetGeometry(ScreenState& screen);

// Blanks all rows; cursor to row 1, column 1.
void clearScreen(ScreenState& screen);

// Writes the bytes at the cursor, wrapping and scrolling; no fit test, no
// line end.
void putText(ScreenState& screen, std::span<const uint8_t> bytes);
void putText(ScreenState& screen, std::string_view bytes);

// Fit test, then putText: a text that does not fit into the rest of the row
// but fits into a whole row starts on the next row.
void printText(ScreenState& screen, const Text& text);

// Cursor to column 1 of the next row, scrolling when needed.
void printLineEnd(ScreenState& screen);

// Moves the cursor; an omitted coordinate (nullopt-like: kKeep) keeps its
// value. Error 5 when the row is outside 1 to height or the column outside 1
// to width; nothing moves then. A pending wrap ends; an omitted column keeps
// the last column then.
inline constexpr int32_t kKeep = INT32_MIN;
void locateCursor(ScreenState& screen, int32_t row, int32_t column);

// Shows or hides the cursor in the start-up shape (only the hidden bit
// differs) and places it at the tracked position. Used by the line editor
// while it waits for keys.
void setCursorVisible(ScreenState& screen, bool visible);

// Carries out a pending wrap (the deferred scroll), if there is one.
void carryOutPendingWrap(ScreenState& screen);

// Moves the tracked cursor one cell back: within the row to the previous
// column, from column 1 to the last column of the row above, not at all at
// row 1, column 1. A pending wrap is carried out first, so the cursor goes
// back to the last cell written. The visible cursor follows.
void moveCursorBack(ScreenState& screen);

}  // namespace htm2txt
