/*
 * Compares the whole byte string that ScreenRenderer::frame returns with the one expected, so a
 * superfluous sequence fails a test just as a missing one does. A Screen stands for the memory,
 * cursor and shape, and frame() hands it to the renderer. The renderer remembers what it has had
 * shown, so most tests run a list of steps through runSteps on one Screen and one renderer, and
 * what a step expects depends on the steps before it. The expected bytes are put together from the
 * pieces of testing/terminal_bytes.h and from cells() and viewRows().
 */
#include "platform/terminal/screen_renderer.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/terminal_bytes.h"

namespace htm2txt {

namespace {

// The two shapes differ only in kCursorHiddenBit, so changing from one to the other changes
// nothing but whether the cursor is seen.
constexpr CursorShape kShown{6, 7};
constexpr CursorShape kHidden{6 | kCursorHiddenBit, 7};

// The screen memory of page 0 (blanks of attribute 7 at first), the cursor
// and its shape: what the renderer is given.
struct Screen {
  std::vector<uint8_t> page = blankPage();
  uint8_t row = 0;
  uint8_t column = 0;
  // Hidden by default, so that steps about cells need no hide and show sequences around the
  // expected drawing.
  CursorShape shape = kHidden;

  static std::vector<uint8_t> blankPage() {
    // One page serves both widths: 25 rows of 80 cells take 4000 of the 4096 bytes, 25 rows of 40
    // take 2000.
    std::vector<uint8_t> page(4096);
    for (size_t i = 0; i < page.size(); i += 2) {
      page[i] = ' ';
      page[i + 1] = 7;
    }
    return page;
  }

  // Writes text into the memory at row, column (from 1) of a grid of the
  // given width.
  void put(int width, int r, int c, std::string_view text, uint8_t attribute = 7) {
    for (size_t i = 0; i < text.size(); ++i) {
      // Row and column count from 1, the cell index from 0: at width 80, row 2, column 1 is cell
      // 80, its character at byte 160 and its attribute at 161. Nothing stops text at the end of a
      // row or of the page, so a caller must keep it inside.
      const size_t cell = static_cast<size_t>((r - 1) * width + c - 1) + i;
      page[cell * 2] = static_cast<uint8_t>(text[i]);
      page[cell * 2 + 1] = attribute;
    }
  }
};

// Each call uses up the changes: the renderer takes what it returned as shown, so a second call
// with the same screen gives "".
std::string frame(ScreenRenderer& renderer, const Screen& screen) {
  return renderer.frame(screen.page, screen.row, screen.column, screen.shape);
}

// One change to the screen or the renderer, and the whole frame that
// follows it.
struct Step {
  // The change is made before the frame is taken; empty bytes mean that the frame must write
  // nothing.
  const char* name;
  std::function<void(Screen&, ScreenRenderer&)> change;
  std::string bytes;
};

// Takes the first frame of a blank screen, then runs the steps.
void runSteps(ScreenRenderer& renderer, const std::vector<Step>& steps) {
  // One screen lasts through all the steps, so cells, cursor and shape stay as earlier steps left
  // them. Moving or removing a step can change what later ones must expect.
  Screen screen;
  // The result is dropped on purpose: this frame carries the modes and the full drawing, and the
  // steps are to see only what differs from it.
  frame(renderer, screen);
  for (const Step& step : steps) {
    step.change(screen, renderer);
    EXPECT_EQ(frame(renderer, screen), step.bytes) << step.name;
  }
}

// A drawing of cells: wrap off, the cells, the cursor, wrap on.
std::string cells(const std::string& body, const std::string& cursor = cursorTo(1, 1)) {
  // The cursor is placed after the cells, since writing them moves it. The default fits a Screen
  // whose row and column are still 0; a step with the cursor elsewhere must pass its place.
  return kWrapOff + body + cursor + kWrapOn;
}

TEST(ScreenRenderer, TheFirstFrameWritesEveryCellItShows) {
  std::string zeroRows;  // code 0 shows as a blank, attribute 0 black on black
  for (int r = 1; r <= 25; ++r) {
    // The colours are set once, at the first cell: every later cell has the same attribute, and
    // placing the cursor does not change the colours.
    zeroRows += cursorTo(r, 1) + (r == 1 ? "\x1b[0;30;40m" : "") + std::string(80, ' ');
  }
  std::string textRows;
  for (int r = 1; r <= 25; ++r) {
    // Attribute 7 takes no colour sequence here, because the modes written before the first frame
    // already set the default colours.
    textRows += cursorTo(r, 1) + (r == 1 ? "ab" + std::string(78, ' ') : std::string(80, ' '));
  }
  const struct {
    const char* name;
    int gridColumns;
    TerminalSize terminal;
    std::function<void(Screen&)> screen;
    std::string bytes;
  } cases[] = {
      {"a blank grid", 80, {25, 80}, [](Screen&) {}, blankDrawing(25, 80)},
      {"40 columns", 40, {25, 40}, [](Screen&) {}, blankDrawing(25, 40)},
      {"40 columns on a wide terminal", 40, {25, 132}, [](Screen&) {}, blankDrawing(25, 40)},
      {"a smaller terminal", 40, {10, 30}, [](Screen&) {}, blankDrawing(10, 30)},
      {"a taller terminal", 80, {50, 80}, [](Screen&) {}, blankDrawing(25, 80)},
      {"memory of zero bytes",
       80,
       {25, 80},
       [](Screen& s) { s.page.assign(s.page.size(), 0); },
       kStartModes + kHide + kWrapOff + kErase + zeroRows + kPlain + cursorTo(1, 1) + kWrapOn},
      {"text, the cursor shown",
       80,
       {25, 80},
       [](Screen& s) {
         s.put(80, 1, 1, "ab");
         s.shape = kShown;
         // The screen's cursor counts from 0 and cursorTo from 1, so 9 and 12 are expected as
         // cursorTo(10, 13).
         s.row = 9;
         s.column = 12;
       },
       kStartModes + kHide + kWrapOff + kErase + textRows + cursorTo(10, 13) + kWrapOn + kShow},
  };
  for (const auto& c : cases) {
    // A new renderer for each case, since only its first frame has the modes, the erase and every
    // cell.
    ScreenRenderer renderer(true, c.gridColumns, c.terminal);
    Screen screen;
    c.screen(screen);
    EXPECT_EQ(frame(renderer, screen), c.bytes) << c.name;
    // The second call shows that the first recorded everything it wrote: cells, colours, cursor
    // position and visibility.
    EXPECT_EQ(frame(renderer, screen), "") << c.name << ": drawn again unchanged";
  }
}

TEST(ScreenRenderer, LaterFramesWriteOnlyWhatChanged) {
  ScreenRenderer renderer(true, 80, {25, 80});
  const std::vector<Step> steps = {
      {"one cell", [](Screen& s, ScreenRenderer&) { s.put(80, 1, 5, "x"); },
       cells(cursorTo(1, 5) + "x")},
      {"nothing changed", [](Screen&, ScreenRenderer&) {}, ""},
      {"a cell written again unchanged", [](Screen& s, ScreenRenderer&) { s.put(80, 1, 5, "x"); },
       ""},
      {"a run of cells, placed once", [](Screen& s, ScreenRenderer&) { s.put(80, 2, 1, "ab"); },
       cells(cursorTo(2, 1) + "ab")},
      {"two runs on a row",
       [](Screen& s, ScreenRenderer&) {
         // Columns 2 to 9 between the two letters are unchanged, so they are skipped by placing
         // the cursor again, not written over.
         s.put(80, 3, 1, "a");
         s.put(80, 3, 10, "b");
       },
       cells(cursorTo(3, 1) + "a" + cursorTo(3, 10) + "b")},
      {"no wrap from the end of a row to the next",
       [](Screen& s, ScreenRenderer&) {
         // These two cells are neighbours in memory, 319 and 320, yet the second needs a placement
         // of its own: with line wrap off, the terminal does not go on to the next row by itself.
         s.put(80, 4, 80, "a");
         s.put(80, 5, 1, "b");
       },
       cells(cursorTo(4, 80) + "a" + cursorTo(5, 1) + "b")},
      {"colours only when they change",
       [](Screen& s, ScreenRenderer&) {
         // The low four bits are the foreground and the next three the background. PC colours have
         // red and blue the other way round from the terminal's: in 0x1e, foreground 14 is bright
         // 6 and becomes 93, background 1 becomes 44. "C" is back at attribute 7, hence kPlain
         // before it.
         s.put(80, 6, 1, "AB", 0x1e);
         s.put(80, 6, 3, "C");
       },
       cells(cursorTo(6, 1) + "\x1b[0;93;44mAB" + kPlain + "C")},
      {"colours reset after the last cell",
       [](Screen& s, ScreenRenderer&) { s.put(80, 7, 1, "Z", 0x87); },
       cells(cursorTo(7, 1) + "\x1b[0;37;40;5mZ" + kPlain)},
      {"every colour, bright and dim",
       [](Screen& s, ScreenRenderer&) {
         // Bits 0 and 2 of a colour change places, so 1 becomes 4 and 3 becomes 6, while 2, 5 and
         // 7 stay. Thus 0x43 gives foreground 36 and background 41, and 0x6c, with the bright bit
         // set, gives 91 and 43.
         s.put(80, 8, 1, "a", 0x01);
         s.put(80, 8, 2, "b", 0x2a);
         s.put(80, 8, 3, "c", 0x43);
         s.put(80, 8, 4, "d", 0x6c);
         s.put(80, 8, 5, "e", 0x75);
       },
       cells(cursorTo(8, 1) + "\x1b[0;34;40ma\x1b[0;92;42mb\x1b[0;36;41mc\x1b[0;91;43md" +
             "\x1b[0;35;47me" + kPlain)},
      {"glyphs outside ASCII, each next cell placed again; code 0 a blank",
       [](Screen& s, ScreenRenderer&) {
         // The literal is split because "\xdbb" would be read as one hex escape, and the length is
         // given because the zero byte would otherwise end the string.
         s.put(80, 9, 1,
               std::string("\x01\xdb"
                           "b\0c",
                           5));
       },
       cells(cursorTo(9, 1) + "\u263a" + cursorTo(9, 2) + "\u2588" + cursorTo(9, 3) + "b c")},
      {"the cursor moves while hidden",
       [](Screen& s, ScreenRenderer&) {
         s.row = 9;
         s.column = 19;
       },
       cursorTo(10, 20)},
      {"the cursor is shown", [](Screen& s, ScreenRenderer&) { s.shape = kShown; }, kShow},
      {"cells while the cursor is shown", [](Screen& s, ScreenRenderer&) { s.put(80, 1, 1, "q"); },
       kHide + cells(cursorTo(1, 1) + "q", cursorTo(10, 20)) + kShow},
      {"the last cell of the last row", [](Screen& s, ScreenRenderer&) { s.put(80, 25, 80, "z"); },
       kHide + cells(cursorTo(25, 80) + "z", cursorTo(10, 20)) + kShow},
      {"the cursor is hidden", [](Screen& s, ScreenRenderer&) { s.shape = kHidden; }, kHide},
      {"a new shape that leaves it hidden",
       [](Screen& s, ScreenRenderer&) {
         // Only the first value changes and the hidden bit stays, so there is nothing to send: of
         // the shape, only the visibility reaches the terminal.
         s.shape = {0 | kCursorHiddenBit, 7};
       },
       ""},
  };
  runSteps(renderer, steps);
}

TEST(ScreenRenderer, GlyphsInUtf8OrAsQuestionMarks) {
  const struct {
    bool utf8;
    std::string drawing;
  } cases[] = {
      {true, cursorTo(1, 1) + "\u263a" + cursorTo(1, 2) + "\u00e9" + cursorTo(1, 3) + "\u2588" +
                 cursorTo(1, 4) + " a\u2302" + cursorTo(1, 7) + "\u00a0"},
      {false, cursorTo(1, 1) + "??? a??"},
  };
  for (const auto& c : cases) {
    ScreenRenderer renderer(c.utf8, 80, {25, 80});
    Screen screen;
    frame(renderer, screen);
    // Seven cells, the zero byte among them, hence the length. With UTF-8, the cell after each
    // glyph outside ASCII is placed anew, so the drawing does not rely on how wide the terminal
    // makes the glyph. Without it each cell is one ASCII byte, and all seven form a single run.
    screen.put(80, 1, 1, std::string("\x01\x82\xdb\0a\x7f\xff", 7));
    EXPECT_EQ(frame(renderer, screen), cells(c.drawing)) << (c.utf8 ? "UTF-8" : "no UTF-8");
  }
}

// A view of `rows` grid rows from `top` and `columns` columns from `left`
// (from 1) of the grid of letterRows: what a frame that shows that view
// writes, row by row.
std::string viewRows(int top, int rows, int left, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    text += cursorTo(r + 1, 1);
    for (int c = 0; c < columns; ++c) {
      const int row = top + r;
      const int column = left + c;
      // With top 16 and left 11, the terminal's first row is filled with 'p', and its tenth, grid
      // row 25, starts with '1' for column 11. Every cell of the view is included, so this fits a
      // frame only where each cell differs from what was shown before.
      text += row == 25 ? static_cast<char>('0' + column % 10) : static_cast<char>('a' + row - 1);
    }
  }
  return text;
}

// Every cell of a grid `width` wide shows its row's letter (a, b, ...),
// but row 25, whose column c holds the digit c % 10.
void letterRows(Screen& s, int width) {
  for (int r = 1; r <= 25; ++r) {
    // Neighbouring rows differ in every cell, so a view moved by one row has to be rewritten
    // whole. The digits of row 25 make a shift of columns visible, which rows of one letter would
    // not.
    std::string row(static_cast<size_t>(width), static_cast<char>('a' + r - 1));
    if (r == 25) {
      for (int c = 1; c <= width; ++c)
        row[static_cast<size_t>(c - 1)] = static_cast<char>('0' + c % 10);
    }
    s.put(width, r, 1, row);
  }
}

TEST(ScreenRenderer, ASmallerTerminalShowsTheViewThatHoldsTheCursor) {
  ScreenRenderer renderer(true, 40, {10, 30});
  const std::vector<Step> steps = {
      {"the top left, while the cursor is there",
       [](Screen& s, ScreenRenderer&) { letterRows(s, 40); }, cells(viewRows(1, 10, 1, 30))},
      {"right of and below the view", [](Screen& s, ScreenRenderer&) { s.put(40, 11, 31, "x"); },
       ""},
      {"the cursor on the last row and column of the view",
       [](Screen& s, ScreenRenderer&) {
         s.row = 9;
         s.column = 29;
       },
       cursorTo(10, 30)},
      // One row lower: rows 2 to 11, the cursor on the terminal's last
      // row; only the cells that differ from what is shown are written.
      {"the cursor a row lower", [](Screen& s, ScreenRenderer&) { s.row = 10; },
       cells(viewRows(2, 10, 1, 30), cursorTo(10, 30))},
      {"the cursor on the last row and column of the grid",
       [](Screen& s, ScreenRenderer&) {
         // The view ends at the cursor: its first row is 24 - 10 + 1 = 15 and its first column 39
         // - 30 + 1 = 10, counted from 0, so grid row 16 and column 11 stand at the top left. In
         // the next step grid row 20, column 15 therefore lands at row 5, column 5 of the
         // terminal.
         s.row = 24;
         s.column = 39;
       },
       cells(viewRows(16, 10, 11, 30), cursorTo(10, 30))},
      {"a cell written inside the view", [](Screen& s, ScreenRenderer&) { s.put(40, 20, 15, "Z"); },
       cells(cursorTo(5, 5) + "Z", cursorTo(10, 30))},
      {"back to the top left",
       [](Screen& s, ScreenRenderer&) {
         s.row = 0;
         s.column = 0;
       },
       cells(viewRows(1, 10, 1, 30), cursorTo(1, 1))},
  };
  runSteps(renderer, steps);
}

TEST(ScreenRenderer, AResizeOrANewWidthErasesAndRedrawsEverything) {
  const auto rows = [](int count, int width, const std::string& first = "") {
    std::string text;
    for (int r = 1; r <= count; ++r) {
      const std::string row = r == 1 ? first : "";
      // The text given for row 1 must not be longer than width: the subtraction is unsigned and
      // would wrap round to a huge count.
      text += cursorTo(r, 1) + row + std::string(static_cast<size_t>(width) - row.size(), ' ');
    }
    return text;
  };
  ScreenRenderer renderer(true, 80, {25, 80});
  const std::vector<Step> steps = {
      {"text first", [](Screen& s, ScreenRenderer&) { s.put(80, 1, 1, "hello"); },
       cells(cursorTo(1, 1) + "hello")},
      {"a smaller terminal",
       [](Screen&, ScreenRenderer& r) {
         r.setTerminalSize({20, 60});
       },
       kWrapOff + kErase + rows(20, 60, "hello") + cursorTo(1, 1) + kWrapOn},
      {"the cursor in a row and a column beyond it, shown: the view follows",
       [](Screen& s, ScreenRenderer&) {
         // The view becomes grid rows 2 to 21 and columns 2 to 61. "hello" in row 1 falls out of
         // it, and since the other cells are blank before and after, five blanks are all there is
         // to write.
         s.row = 20;
         s.column = 60;
         s.shape = kShown;
       },
       kWrapOff + cursorTo(1, 1) + "     " + cursorTo(20, 60) + kWrapOn + kShow},
      {"a larger terminal again, the cursor shown",
       [](Screen&, ScreenRenderer& r) {
         r.setTerminalSize({25, 80});
       },
       kHide + kWrapOff + kErase + rows(25, 80, "hello") + cursorTo(21, 61) + kWrapOn + kShow},
      {"the same size again",
       [](Screen&, ScreenRenderer& r) {
         // A size equal to the old one still brings the erase and the full drawing; the renderer
         // does not compare the two.
         r.setTerminalSize({25, 80});
       },
       kHide + kWrapOff + kErase + rows(25, 80, "hello") + cursorTo(21, 61) + kWrapOn + kShow},
      {"40 columns: the memory is read as rows of 40",
       [](Screen& s, ScreenRenderer& r) {
         // "hello" stays in row 1, as its cells are the first of the memory at either width. The
         // step after this writes row 2, column 40, which is cell 79, the cell that was column 80
         // of row 1 before.
         r.setGridColumns(40);
         s.row = 0;
         s.column = 0;
         s.shape = kHidden;
       },
       kHide + kWrapOff + kErase + rows(25, 40, "hello") + cursorTo(1, 1) + kWrapOn},
      {"then only what changed", [](Screen& s, ScreenRenderer&) { s.put(40, 2, 40, "!"); },
       cells(cursorTo(2, 40) + "!")},
  };
  runSteps(renderer, steps);
}

TEST(ScreenRenderer, AfterAnotherProgramEverythingIsSetAndDrawnAgain) {
  ScreenRenderer renderer(true, 80, {25, 80});
  // Unlike after a resize, the modes are expected again before the erase, because another program
  // may have changed them.
  std::string all = kStartModes + kHide + kWrapOff + kErase;
  for (int r = 1; r <= 25; ++r) {
    all += cursorTo(r, 1) + (r == 1 ? "hello" + std::string(75, ' ') : std::string(80, ' '));
  }
  const std::vector<Step> steps = {
      {"text first", [](Screen& s, ScreenRenderer&) { s.put(80, 1, 1, "hello"); },
       cells(cursorTo(1, 1) + "hello")},
      {"then redrawn with the modes, also what did not change, the cursor shown",
       [](Screen& s, ScreenRenderer& r) {
         // The redraw is asked for in the same step as a new cursor place and shape, so a single
         // frame has to bring all three.
         r.redrawEverything();
         s.row = 3;
         s.column = 4;
         s.shape = kShown;
       },
       all + cursorTo(4, 5) + kWrapOn + kShow},
      {"then only what changed", [](Screen& s, ScreenRenderer&) { s.put(80, 2, 2, "!"); },
       kHide + cells(cursorTo(2, 2) + "!", cursorTo(4, 5)) + kShow},
  };
  runSteps(renderer, steps);
}

TEST(ScreenRenderer, TheKeypadModeChangesWithTheNextFrame) {
  ScreenRenderer renderer(true, 80, {25, 80});
  const std::vector<Step> steps = {
      {"application mode", [](Screen&, ScreenRenderer& r) { r.setKeypadApplication(true); },
       kKeypadApplication},
      {"unchanged", [](Screen&, ScreenRenderer& r) { r.setKeypadApplication(true); }, ""},
      {"with a cell",
       [](Screen& s, ScreenRenderer& r) {
         // The keypad's sequence comes before the cells and outside the wrap off and on that
         // enclose them.
         r.setKeypadApplication(false);
         s.put(80, 1, 1, "k");
       },
       kKeypadNormal + cells(cursorTo(1, 1) + "k")},
      {"kept by a redraw of everything",
       [](Screen&, ScreenRenderer& r) {
         // The keypad was in normal mode until now, so the redraw must write the new mode, after
         // the drawing's modes and before the erase.
         r.setKeypadApplication(true);
         r.redrawEverything();
       },
       [] {
         std::string all = kDrawingModeBytes + kKeypadApplication + kHide + kWrapOff + kErase;
         for (int r = 1; r <= 25; ++r) {
           all += cursorTo(r, 1) + (r == 1 ? "k" + std::string(79, ' ') : std::string(80, ' '));
         }
         return all + cursorTo(1, 1) + kWrapOn;
       }()},
  };
  runSteps(renderer, steps);
}

}  // namespace
}  // namespace htm2txt
