#include "console/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/pc_codes.h"
#include "base/run_error.h"
#include "base/text.h"

namespace htm2txt {

namespace {

struct Geometry {
  uint8_t width;
  uint32_t pageSize;
};

// Modes 0 and 1 are the 40-column text modes; 2, 3 and 7 have 80 columns.
// The system takes no other mode over, so any other number is given the
// 80-column geometry rather than none.
Geometry geometryOf(uint8_t mode) {
  if (mode <= 1) return {40, 2048};
  return {80, 4096};
}

void applyGeometry(ScreenState& screen) {
  const Geometry geometry = geometryOf(screen.mode);
  screen.width = geometry.width;
  screen.height = 25;
  screen.pageSize = geometry.pageSize;
}

CursorShape hidden(CursorShape shape) {
  shape.startLine |= kCursorHiddenBit;
  return shape;
}

CursorShape shown(CursorShape shape) {
  shape.startLine &= static_cast<uint8_t>(~kCursorHiddenBit);
  return shape;
}

// Shapes that some adapters report instead of the one they show.
CursorShape correctedShape(CursorShape shape, uint8_t mode) {
  if (mode == 7 && shape.startLine == 6 && shape.endLine == 7) return {11, 12};
  if (shape.startLine == 0 && shape.endLine == 0x67) return {6, 7};
  return shape;
}

// The cells of the displayed page, two bytes each (character, attribute),
// row after row. The machine promises screen memory for every page of the
// mode; less than that is a broken machine, not a run-time error.
uint8_t* pageCells(const ScreenState& screen) {
  const std::span<uint8_t> memory = screen.machine->screenMemory();
  const size_t start = static_cast<size_t>(screen.pageSize) * screen.page;
  const size_t length = static_cast<size_t>(screen.width) * screen.height * 2;
  if (start + length > memory.size()) std::abort();
  return memory.data() + start;
}

uint8_t* rowCells(uint8_t* cells, const ScreenState& screen, int row) {
  return cells + static_cast<size_t>(row - 1) * screen.width * 2;
}

void blankRows(uint8_t* cells, const ScreenState& screen, int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) {
    uint8_t* cell = rowCells(cells, screen, row);
    for (int column = 0; column < screen.width; ++column, cell += 2) {
      cell[0] = kBlank;
      cell[1] = screen.attribute;
    }
  }
}

// Moves rows 2 to height - 1 up by one, blanks row height - 1 and puts the
// cursor at its start. The last row is never touched.
void scroll(ScreenState& screen, uint8_t* cells) {
  const int last = screen.height - 1;
  const size_t rowBytes = static_cast<size_t>(screen.width) * 2;
  std::memmove(rowCells(cells, screen, 1), rowCells(cells, screen, 2), rowBytes * (last - 1));
  blankRows(cells, screen, last, last);
  screen.row = static_cast<uint8_t>(last);
  screen.column = 1;
}

// The column has passed the right edge. On row 24 or 25 the text goes on at
// the start of row 24 after a scroll, which waits for the next byte or line
// end when this byte was the last of the write.
void wrap(ScreenState& screen, uint8_t* cells, bool moreFollow) {
  screen.column = 1;
  ++screen.row;
  if (screen.row < screen.height) return;
  screen.row = static_cast<uint8_t>(screen.height - 1);
  if (moreFollow) {
    scroll(screen, cells);
  } else {
    screen.column = 0;
  }
}

void lineEnd(ScreenState& screen, uint8_t* cells) {
  if (screen.column == 0) scroll(screen, cells);
  screen.column = 1;
  ++screen.row;
  if (screen.row >= screen.height) {
    screen.row = static_cast<uint8_t>(screen.height - 1);
    scroll(screen, cells);
  }
}

// The machine's cursor (from 0) for the tracked one. A pending wrap shows
// the cursor on the last column of row 24, the cell the deferred scroll
// moves on from; restoreConsole leaves the machine's cursor there too when
// the program ends in that state, which its own dialogue never does.
void placeMachineCursor(const ScreenState& screen) {
  uint8_t row = static_cast<uint8_t>(screen.row - 1);
  uint8_t column = static_cast<uint8_t>(screen.column - 1);
  if (screen.column == 0) {
    row = static_cast<uint8_t>(screen.height - 2);
    column = static_cast<uint8_t>(screen.width - 1);
  }
  screen.machine->setCursorPosition(screen.page, row, column);
}

// Every operation ends here, once: the visible cursor follows the tracked
// one and the machine shows what changed.
void finish(const ScreenState& screen) {
  placeMachineCursor(screen);
  screen.machine->screenWritten();
}

void writeBytes(ScreenState& screen, uint8_t* cells, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (screen.column == 0) scroll(screen, cells);
    uint8_t* cell = rowCells(cells, screen, screen.row) + (screen.column - 1) * 2;
    cell[0] = bytes[i];
    cell[1] = screen.attribute;
    ++screen.column;
    if (screen.column > screen.width) wrap(screen, cells, i + 1 < bytes.size());
  }
}

}  // namespace

void startConsole(ScreenState& screen, MachineServices& machine) {
  screen.machine = &machine;
  screen.attribute = 7;
  const VideoState video = machine.videoState();
  screen.mode = video.mode;
  screen.page = video.page;
  screen.startMode = video.mode;
  applyGeometry(screen);

  // A cursor below row 25 (an adapter showing 43 or 50 rows) or past the
  // right edge counts as standing on the last row or column: the tracked
  // cursor never leaves the grid.
  const CursorInfo cursor = machine.readCursor(screen.page);
  screen.row = static_cast<uint8_t>(std::min<int>(cursor.row + 1, screen.height));
  screen.column = static_cast<uint8_t>(std::min<int>(cursor.column + 1, screen.width));
  screen.startCursorShape = correctedShape(cursor.shape, screen.mode);

  machine.setCursorShape(hidden(screen.startCursorShape));
  screen.cursorVisible = false;

  if (screen.row == screen.height) lineEnd(screen, pageCells(screen));
  finish(screen);
}

void restoreConsole(ScreenState& screen) {
  MachineServices& machine = *screen.machine;
  // Setting a mode homes the cursor and resets its shape, so the mode goes
  // back first and the cursor is placed and shaped after it.
  if (machine.videoState().mode != screen.startMode) machine.setVideoMode(screen.startMode);
  screen.mode = screen.startMode;
  placeMachineCursor(screen);
  machine.setCursorShape(screen.startCursorShape);
  screen.cursorVisible = (screen.startCursorShape.startLine & kCursorHiddenBit) == 0;
  machine.screenWritten();
}

void resetGeometry(ScreenState& screen) {
  applyGeometry(screen);
  screen.machine->setCursorShape(hidden(screen.startCursorShape));
  screen.cursorVisible = false;
  finish(screen);
}

void clearScreen(ScreenState& screen) {
  screen.row = 1;
  screen.column = 1;
  blankRows(pageCells(screen), screen, 1, screen.height);
  finish(screen);
}

void putText(ScreenState& screen, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  writeBytes(screen, pageCells(screen), bytes);
  finish(screen);
}

void putText(ScreenState& screen, std::string_view bytes) {
  putText(screen,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void printText(ScreenState& screen, const Text& text) {
  const int length = text.length();
  if (length == 0) return;
  uint8_t* cells = pageCells(screen);
  if (screen.column + length - 1 > screen.width && length <= screen.width) {
    lineEnd(screen, cells);
  }
  writeBytes(screen, cells, text.bytes());
  finish(screen);
}

void printLineEnd(ScreenState& screen) {
  lineEnd(screen, pageCells(screen));
  finish(screen);
}

void locateCursor(ScreenState& screen, int32_t row, int32_t column) {
  if (row == kKeep) row = screen.row;
  // A pending wrap stands on the last column of row 24.
  if (column == kKeep) column = screen.column == 0 ? screen.width : screen.column;
  if (row < 1 || row > screen.height || column < 1 || column > screen.width) {
    raiseError(err::kIllegalArgument);
  }
  screen.row = static_cast<uint8_t>(row);
  screen.column = static_cast<uint8_t>(column);
  finish(screen);
}

void setCursorVisible(ScreenState& screen, bool visible) {
  screen.cursorVisible = visible;
  screen.machine->setCursorShape(visible ? shown(screen.startCursorShape)
                                         : hidden(screen.startCursorShape));
  finish(screen);
}

void carryOutPendingWrap(ScreenState& screen) {
  if (screen.column != 0) return;
  scroll(screen, pageCells(screen));
  finish(screen);
}

void moveCursorBack(ScreenState& screen) {
  if (screen.column == 0) scroll(screen, pageCells(screen));
  if (screen.column > 1) {
    --screen.column;
  } else if (screen.row > 1) {
    --screen.row;
    screen.column = screen.width;
  }
  finish(screen);
}

}  // namespace htm2txt
