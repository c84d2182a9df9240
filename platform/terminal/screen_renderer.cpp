#include "platform/terminal/screen_renderer.h"

#include <algorithm>

#include "base/code_page_437.h"

namespace htm2txt {

namespace {

constexpr int kRows = 25;
constexpr uint8_t kDefaultAttribute = 7;

// The first grid row or column of a view `shown` long, out of `size`, that
// holds `at`: from the start, or ending at `at`.
int viewStart(int at, int shown, int size) {
  return std::clamp(at - shown + 1, 0, std::max(size - shown, 0));
}

void appendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

void appendAttribute(std::string& out, uint8_t attribute) {
  if (attribute == kDefaultAttribute) {
    out += "\x1b[0m";
    return;
  }
  // The ANSI colour number of each PC colour (PC order: black, blue, green,
  // cyan, red, magenta, brown, light grey).
  static constexpr char kAnsiColour[] = "04261537";
  out += "\x1b[0;";
  out += (attribute & 0x08) != 0 ? '9' : '3';
  out += kAnsiColour[attribute & 7];
  out += ";4";
  out += kAnsiColour[(attribute >> 4) & 7];
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
}

}  // namespace

ScreenRenderer::ScreenRenderer(bool utf8, int gridColumns, TerminalSize terminal)
    : utf8_(utf8),
      gridColumns_(gridColumns),
      terminal_(terminal),
      shown_(static_cast<size_t>(kRows * gridColumns * 2), 0) {}

void ScreenRenderer::setGridColumns(int columns) {
  gridColumns_ = columns;
  shown_.assign(static_cast<size_t>(kRows * columns * 2), 0);
  redrawAll_ = true;
  eraseFirst_ = true;
}

void ScreenRenderer::setTerminalSize(TerminalSize terminal) {
  terminal_ = terminal;
  redrawAll_ = true;
  eraseFirst_ = true;
}

void ScreenRenderer::redrawEverything() {
  redrawAll_ = true;
  eraseFirst_ = true;
  setModes_ = true;
  shownAttribute_ = -1;
  shownCursor_.reset();
  shownVisible_.reset();
  shownKeypadApplication_.reset();
}

void ScreenRenderer::setKeypadApplication(bool application) { keypadApplication_ = application; }

std::string ScreenRenderer::frame(std::span<const uint8_t> page, uint8_t cursorRow,
                                  uint8_t cursorColumn, CursorShape shape) {
  const int width = gridColumns_;
  const int rows = std::min(kRows, terminal_.rows);
  const int columns = std::min(width, terminal_.columns);
  const int top = viewStart(std::min<int>(cursorRow, kRows - 1), rows, kRows);
  const int left = viewStart(std::min<int>(cursorColumn, width - 1), columns, width);
  std::string out;
  if (setModes_) {
    out += kDrawingModes;
    shownAttribute_ = kDefaultAttribute;
  }
  if (shownKeypadApplication_ != keypadApplication_) {
    out += keypadApplication_ ? "\x1b=" : "\x1b>";
    shownKeypadApplication_ = keypadApplication_;
  }
  bool drawingCells = false;
  auto startCells = [&] {
    if (shownVisible_ != false) out += "\x1b[?25l";
    out += "\x1b[?7l";
    if (eraseFirst_) out += "\x1b[2J";
    drawingCells = true;
  };
  if (eraseFirst_) startCells();
  // Where the terminal's cursor stands while cells are written; -1 when
  // not known (after a glyph outside ASCII, whose width the terminal
  // decides).
  int atRow = -1;
  int atColumn = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const size_t from = static_cast<size_t>((top + r) * width + left + c) * 2;
      const size_t at = static_cast<size_t>(r * width + c) * 2;
      const uint8_t character = page[from];
      const uint8_t attribute = page[from + 1];
      if (!redrawAll_ && shown_[at] == character && shown_[at + 1] == attribute) continue;
      if (!drawingCells) startCells();
      if (r != atRow || c != atColumn) appendCursorPosition(out, r, c);
      if (attribute != shownAttribute_) {
        appendAttribute(out, attribute);
        shownAttribute_ = attribute;
      }
      const bool ascii = appendGlyph(out, character);
      shown_[at] = character;
      shown_[at + 1] = attribute;
      atRow = r;
      atColumn = ascii ? c + 1 : -1;
    }
  }
  if (drawingCells && shownAttribute_ != kDefaultAttribute) {
    out += "\x1b[0m";
    shownAttribute_ = kDefaultAttribute;
  }
  Position cursor;
  cursor.row = static_cast<uint8_t>(std::clamp<int>(cursorRow - top, 0, std::max(rows - 1, 0)));
  cursor.column =
      static_cast<uint8_t>(std::clamp<int>(cursorColumn - left, 0, std::max(columns - 1, 0)));
  if (drawingCells || shownCursor_ != cursor) appendCursorPosition(out, cursor.row, cursor.column);
  if (drawingCells) out += "\x1b[?7h";
  const bool visible = (shape.startLine & kCursorHiddenBit) == 0;
  // Drawing cells hid the cursor; otherwise it changes only when asked to.
  if (drawingCells ? visible : shownVisible_ != visible) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
  }
  shownCursor_ = cursor;
  shownVisible_ = visible;
  redrawAll_ = false;
  eraseFirst_ = false;
  setModes_ = false;
  return out;
}

// Appends the glyph of a character code; false when it is not a single
// ASCII byte.
bool ScreenRenderer::appendGlyph(std::string& out, uint8_t character) const {
  const char32_t codePoint =
      character >= 0x20 && character < 0x7f ? character : cp437ToUnicode(character);
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
    return true;
  }
  if (!utf8_) {
    out += '?';
    return true;
  }
  appendUtf8(out, codePoint);
  return false;
}

}  // namespace htm2txt
