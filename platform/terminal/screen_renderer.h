// The text screen as bytes for a terminal: from the screen memory, the
// cursor and its shape to the escape sequences and glyphs that bring the
// terminal from what it shows to what the memory holds. It keeps a copy of
// what it has had shown and sends only the cells that changed, with the
// attributes only where they change; it writes nothing itself.
//
// The grid (25 rows of 40 or 80 cells) stands at the terminal's top-left
// corner. A terminal smaller than the grid shows a view of it that holds
// the cursor: the terminal's height of grid rows from the top, or, when
// the cursor stands lower, the rows up to the cursor's, which is then the
// terminal's last row; columns the same way. The view moves with the
// cursor. Codes outside printable ASCII show as their code page 437 glyphs
// in UTF-8, or as '?' where the terminal takes no UTF-8. The escape
// sequences are those of the glossary at the top of
// platform/terminal/terminal_linux.cpp.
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

// The modes the drawing assumes, written before the first frame and again
// before a frame that redraws everything: origin mode off, the whole
// screen as the scroll region, insert mode off, G0 as ASCII and in use,
// default colours, cursor keys in normal mode. (The keypad's mode follows
// them; see setKeypadApplication.)
inline constexpr char kDrawingModes[] = "\x1b[?6l\x1b[r\x1b[4l\x1b(B\x0f\x1b[0m\x1b[?1l";

// The modes a program after this one expects, written when the terminal is
// given back: default colours, insert mode off, G0 as ASCII and in use,
// cursor keys and keypad in normal mode, line wrap on, the cursor shown.
// Origin mode and the scroll region are at their defaults since the first
// frame; setting them again would move the cursor.
inline constexpr char kCommonModes[] = "\x1b[0m\x1b[4l\x1b(B\x0f\x1b[?1l\x1b>\x1b[?7h\x1b[?25h";

class ScreenRenderer final {
 public:
  // glyphs in UTF-8 when utf8; a grid gridColumns (40 or 80) wide on a
  // terminal of the given size. The first frame sets the drawing's modes,
  // erases the whole display (what it showed before is not known) and
  // writes every cell it shows, blank ones too.
  ScreenRenderer(bool utf8, int gridColumns, TerminalSize terminal);

  // The terminal may show anything now (another program had it): the next
  // frame is like the first.
  void redrawEverything();

  // The keypad in application mode (true: its keys send ESC O sequences)
  // or in normal mode; the next frame writes the change. Normal at first.
  void setKeypadApplication(bool application);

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
  // What the terminal shows, cell by cell of the view, in rows of the
  // grid's width.
  std::vector<uint8_t> shown_;
  bool redrawAll_ = true;
  bool eraseFirst_ = true;
  bool setModes_ = true;
  bool keypadApplication_ = false;
  std::optional<bool> shownKeypadApplication_;
  int shownAttribute_ = -1;  // -1: not known
  std::optional<Position> shownCursor_;
  std::optional<bool> shownVisible_;
};

}  // namespace htm2txt
