// The text screen as bytes for a terminal: from the screen memory, the
// cursor and its shape to the escape sequences and glyphs that bring the
// terminal from what it shows to what the memory holds. It keeps a copy of
// what it has had shown and sends only the cells that changed, with the
// attributes only where they change; it writes nothing itself.
//
// The grid (25 rows of 40 or 80 cells) stands at the terminal's top-left
// corner; a smaller terminal shows the part that fits, and the cursor
// stands at the nearest cell it shows. Codes outside printable ASCII show
// as their code page 437 glyphs in UTF-8, or as '?' where the terminal
// takes no UTF-8. The escape sequences are those of the glossary at the
// top of platform/terminal_linux.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/machine_services.h"

namespace htm2txt {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

class ScreenRenderer final {
 public:
  // glyphs in UTF-8 when utf8; a grid gridColumns (40 or 80) wide on a
  // terminal of the given size. The first frame writes every cell the
  // terminal shows, blank ones too: what it showed before is not known.
  ScreenRenderer(bool utf8, int gridColumns, TerminalSize terminal);

  // The grid changes its width: the next frame erases the display and
  // writes every cell.
  void setGridColumns(int columns);

  // The terminal changed its size: the next frame erases the display and
  // writes every cell that fits.
  void setTerminalSize(TerminalSize terminal);

  // The bytes that show page (25 rows of the grid's width, each cell a
  // character byte and an attribute byte), the cursor at row and column
  // (from 0) and its shape; "" when nothing changed. What they show is
  // taken as shown from then on.
  std::string frame(std::span<const uint8_t> page, uint8_t cursorRow, uint8_t cursorColumn,
                    CursorShape shape);

 private:
  struct Position {
    uint8_t row = 0;
    uint8_t column = 0;
    bool operator==(const Position&) const = default;
  };

  bool appendGlyph(std::string& out, uint8_t character) const;

  bool utf8_;
  int gridColumns_;
  TerminalSize terminal_;
  // What the terminal shows.
  std::vector<uint8_t> shown_;
  bool redrawAll_ = true;
  bool eraseFirst_ = false;
  int shownAttribute_ = -1;  // -1: not known
  std::optional<Position> shownCursor_;
  std::optional<bool> shownVisible_;
};

}  // namespace htm2txt
