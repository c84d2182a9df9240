/*
 * Runs the screen operations on a simulated machine and compares the resulting cells, attributes
 * and cursor with expected values. Most tests build a Console, which has already taken the machine
 * over, put the cursor somewhere, run operations through its short wrappers and then read the
 * machine back. Tests that must prepare the machine before the takeover build a SimMachine and
 * call startConsole themselves. Two cursors are compared: the tracked one, counted from 1, and the
 * machine's, counted from 0. Tests of the number of machine calls compare counters with values
 * read after the set-up, because the set-up makes such calls too.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console_test_helpers.h"
#include "testing/sim_machine.h"

namespace htm2txt {
namespace {

using Grid = std::vector<std::string>;
using RowTexts = std::vector<std::pair<int, std::string>>;

// A 25-row grid, blank but for the rows given.
Grid gridOf(int width, const RowTexts& rows = {}) {
  // The rows given count from 1 and are used as an index without a check, so they must lie within
  // 1 to the grid height. Rows left out stay blank, which makes a comparison with this grid also
  // prove that nothing was written elsewhere.
  Grid grid(SimMachine::kHeight, std::string(width, ' '));
  for (const auto& [row, text] : rows) grid[row - 1] = padded(text, width);
  return grid;
}

std::string label(int row) { return "row " + std::to_string(row); }

// The labelled screen (see Console::labelRows) after rows 1 to 24 scrolled
// up `scrolls` times; row 25 is never scrolled.
Grid labelledGrid(int width, int scrolls) {
  // With scrolls 1, row 1 shows "row 2", row 23 shows "row 24" and row 24 is blank; with scrolls
  // 2, rows 23 and 24 are blank. The label of row 25 is set apart from the loop because it never
  // moves.
  Grid grid = gridOf(width);
  for (int row = 1; row + scrolls <= 24; ++row) grid[row - 1] = padded(label(row + scrolls), width);
  grid[24] = padded(label(25), width);
  return grid;
}

// One screen taken over by the console, with the cursor where the machine
// had it (rows and columns from 0).
struct Console : SimConsole {
  using SimConsole::SimConsole;

  // Goes through the fit test of printText, while put below skips it. The same bytes can therefore
  // land on different rows: 50 bytes at column 40 of row 3 go to row 4 with print, but fill the
  // rest of row 3 first with put.
  void print(std::string_view bytes) { printText(screen, Text::fromBytes(texts, bytes)); }
  void put(std::string_view bytes) { putText(screen, bytes); }
  void lineEnd() { printLineEnd(screen); }
  void locate(int32_t row, int32_t column) { locateCursor(screen, row, column); }
  // Writes "row N" at the start of every row, straight into screen memory.
  void labelRows() {
    // Bypasses the console, so the tracked cursor stays where it was and a test can label the
    // screen at any point before it locates.
    for (int row = 1; row <= 25; ++row) machine.writeAt(row, 1, label(row));
  }
  // The tracked place counts from 1, and column 0 stands for a pending wrap. Converting to int
  // makes both cursor readings comparable with at() and lets a failure print numbers instead of
  // characters.
  std::pair<int, int> cursorPlace() const { return {screen.row, screen.column}; }
  std::pair<int, int> machineCursor() const {
    return {machine.cursorRow(), machine.cursorColumn()};
  }
};

std::pair<int, int> at(int row, int column) { return {row, column}; }

TEST(ScreenTest, ClearScreenBlanksAllRowsInAttribute7) {
  for (uint8_t mode : {3, 1}) {
    Console console(mode, 12, 7);
    std::span<uint8_t> memory = console.machine.screenMemory();
    // A cell is two bytes, the glyph and then its attribute. Filling both with values that
    // clearScreen does not write means that a blank cell with attribute 7 can come only from the
    // clearing.
    for (size_t i = 0; i < memory.size(); i += 2) {
      memory[i] = 'X';
      memory[i + 1] = 0x1f;
    }
    console.put("abc");
    clearScreen(console.screen);

    const int width = console.machine.width();
    EXPECT_EQ(console.machine.rows(), gridOf(width)) << "mode " << int{mode};
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= width; ++column) {
        // ASSERT ends the test at the first wrong cell; EXPECT could report up to 2000 cells for
        // one mode.
        ASSERT_EQ(console.machine.attributeAt(row, column), 7)
            << "mode " << int{mode} << " row " << row << " column " << column;
      }
    }
    EXPECT_EQ(console.cursorPlace(), at(1, 1)) << "mode " << int{mode};
    EXPECT_EQ(console.machineCursor(), at(0, 0)) << "mode " << int{mode};
  }
}

// kPrint and kPut differ in the fit test alone; both are needed to show that only printText moves
// a text to the next row.
enum class OpKind { kPrint, kPut, kLineEnd };
struct Op {
  OpKind kind;
  std::string bytes;
};
Op print(std::string bytes) { return {OpKind::kPrint, std::move(bytes)}; }
Op put(std::string bytes) { return {OpKind::kPut, std::move(bytes)}; }
// The bytes of a line end are ignored by run.
const Op lineEnd{OpKind::kLineEnd, ""};

// Performs the operations in order on one console, so each starts at the cursor the one before it
// left.
void run(Console& console, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case OpKind::kPrint:
        console.print(op.bytes);
        break;
      case OpKind::kPut:
        console.put(op.bytes);
        break;
      case OpKind::kLineEnd:
        console.lineEnd();
        break;
    }
  }
}

std::string chars(int count, char c) { return std::string(count, c); }

TEST(ScreenTest, WritesWrapsAndLineEndsInMidScreen) {
  const std::string a55 = chars(55, 'a');
  const std::string b50 = chars(50, 'b');
  const std::string c100 = chars(100, 'c');
  const std::string d80 = chars(80, 'd');
  // A text moves to the next row when it is longer than the rest of the row but not longer than a
  // whole row. At column 40 of 80, 41 cells are left, so 50 bytes move and 100 do not. At column
  // 31 exactly 50 are left, so 50 bytes stay. At column 2, 80 bytes move, but 81 start in place
  // because they fit no single row.
  const struct {
    const char* name;
    uint8_t mode;
    int row, column;
    std::vector<Op> ops;
    RowTexts rows;
    // A text that fills its row in mid-screen leaves the cursor on column 1 of the next row at
    // once, since no scroll has to be deferred there. That is why 80 bytes on row 10 followed by a
    // line end finish on row 12, with row 11 empty.
    std::pair<int, int> cursor;
  } cases[] = {
      // clang-format off
      {"55 bytes at column 1", 3, 1, 1, {print(a55)}, {{1, a55}}, at(1, 56)},
      {"50 bytes at column 40 start the next row", 3, 3, 40, {print(b50)}, {{4, b50}}, at(4, 51)},
      {"50 bytes at column 31 just fit", 3, 3, 31, {print(b50)},
       {{3, chars(30, ' ') + b50}}, at(4, 1)},
      {"100 bytes at column 1 wrap", 3, 1, 1, {print(c100)},
       {{1, chars(80, 'c')}, {2, chars(20, 'c')}}, at(2, 21)},
      {"100 bytes at column 40 are not moved", 3, 1, 40, {print(c100)},
       {{1, chars(39, ' ') + chars(41, 'c')}, {2, chars(59, 'c')}}, at(2, 60)},
      {"a full row and a line end leave an empty row", 3, 10, 1, {print(d80), lineEnd},
       {{10, d80}}, at(12, 1)},
      {"80 bytes at column 2 fit a whole row: they start the next", 3, 3, 2, {print(d80)},
       {{4, d80}}, at(5, 1)},
      {"81 bytes at column 2 are not moved", 3, 3, 2, {print(chars(81, 'h'))},
       {{3, " " + chars(79, 'h')}, {4, "hh"}}, at(4, 3)},
      {"CR and LF are glyphs", 3, 1, 1, {print(std::string("a") + CR + LF + "b")},
       {{1, "a\r\nb"}}, at(1, 5)},
      {"control bytes are glyphs", 3, 2, 1, {put(std::string{'\a', TAB, BS, ESC, EOF_MARK})},
       {{2, std::string{'\a', TAB, BS, ESC, EOF_MARK}}}, at(2, 6)},
      {"putText makes no fit test", 3, 3, 40, {put(b50)},
       {{3, chars(39, ' ') + chars(41, 'b')}, {4, chars(9, 'b')}}, at(4, 10)},
      {"a line end in mid-screen", 3, 5, 7, {lineEnd}, {}, at(6, 1)},
      {"40 columns: 45 bytes wrap at 40", 1, 1, 1, {print(chars(45, 'e'))},
       {{1, chars(40, 'e')}, {2, "eeeee"}}, at(2, 6)},
      {"40 columns: 20 bytes at column 30 start the next row", 1, 2, 30, {print(chars(20, 'f'))},
       {{3, chars(20, 'f')}}, at(3, 21)},
      {"40 columns: 41 bytes at column 30 are not moved", 1, 1, 30, {print(chars(41, 'g'))},
       {{1, chars(29, ' ') + chars(11, 'g')}, {2, chars(30, 'g')}}, at(2, 31)},
      // clang-format on
  };
  for (const auto& c : cases) {
    Console console(c.mode);
    console.locate(c.row, c.column);
    run(console, c.ops);
    EXPECT_EQ(console.machine.rows(), gridOf(console.machine.width(), c.rows)) << c.name;
    EXPECT_EQ(console.cursorPlace(), c.cursor) << c.name;
    // Subtracting 1 from both coordinates is enough because no case here ends in a pending wrap,
    // where the column would become -1.
    EXPECT_EQ(console.machineCursor(), at(c.cursor.first - 1, c.cursor.second - 1)) << c.name;
  }
}

TEST(ScreenTest, EveryByteValueIsStoredUnchanged) {
  Console console;
  std::string all;
  // The string includes byte 0. It reaches putText as a view with a length, so the zero byte does
  // not end it.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  console.put(all);
  EXPECT_EQ(console.machine.rows(), gridOf(80, {{1, all.substr(0, 80)},
                                                {2, all.substr(80, 80)},
                                                {3, all.substr(160, 80)},
                                                {4, all.substr(240)}}));
  // 256 bytes are three rows of 80 and 16 bytes more, so the next free column on row 4 is 17.
  EXPECT_EQ(console.cursorPlace(), at(4, 17));
}

TEST(ScreenTest, TextEndingInLastColumnOfRow24DefersTheScroll) {
  const std::string x80 = chars(80, 'x');
  const struct {
    const char* name;
    std::function<void(Console&)> next;
    // How often rows 1 to 24 have moved up once the next operation is done. A line end makes it 2:
    // the deferred scroll is carried out first, then the line end needs one of its own. The value
    // -1 marks the cleared screen, whose expected grid is entirely blank.
    int scrolls;
    RowTexts rows;  // after the scrolls
    std::pair<int, int> cursor;
  } cases[] = {
      {"nothing yet", [](Console&) {}, 0, {}, at(24, 0)},
      {"the next byte scrolls", [](Console& c) { c.put("y"); }, 1, {{24, "y"}}, at(24, 2)},
      {"a text gets no line end first",
       [](Console& c) { c.print("yz"); },
       1,
       {{24, "yz"}},
       at(24, 3)},
      {"the empty text keeps it", [](Console& c) { c.print(""); }, 0, {}, at(24, 0)},
      {"a line end scrolls twice", [](Console& c) { c.lineEnd(); }, 2, {}, at(24, 1)},
      {"carried out on request",
       [](Console& c) { carryOutPendingWrap(c.screen); },
       1,
       {},
       at(24, 1)},
      {"moving back carries it out",
       [](Console& c) { moveCursorBack(c.screen); },
       1,
       {},
       at(23, 80)},
      {"locating ends it; an omitted column is the last one",
       [](Console& c) { c.locate(10, kKeep); },
       0,
       {},
       at(10, 80)},
      {"clearing drops it", [](Console& c) { clearScreen(c.screen); }, -1, {}, at(1, 1)},
  };
  for (const auto& c : cases) {
    Console console;
    console.labelRows();
    // The 80 bytes must start at column 1 of row 24, so that they end exactly in its last column
    // and leave the wrap pending.
    console.locate(24, 1);
    console.print(x80);
    c.next(console);

    Grid expected = gridOf(80);
    if (c.scrolls >= 0) {
      expected = labelledGrid(80, c.scrolls);
      // The full row started on row 24 and moved up with the scrolls: index 23 (row 24) after
      // none, index 21 (row 22) after two. It replaces the label that labelledGrid puts there.
      expected[24 - c.scrolls - 1] = x80;
      // These rows are set last, because their numbers refer to the screen after scrolling.
      for (const auto& [row, text] : c.rows) expected[row - 1] = padded(text, 80);
    }
    EXPECT_EQ(console.machine.rows(), expected) << c.name;
    EXPECT_EQ(console.cursorPlace(), c.cursor) << c.name;
  }
}

TEST(ScreenTest, PendingWrapShowsTheCursorOnTheLastColumnOfRow24) {
  for (uint8_t mode : {3, 1}) {
    Console console(mode);
    console.locate(24, 1);
    console.put(chars(console.machine.width(), 'x'));
    EXPECT_EQ(console.cursorPlace(), at(24, 0)) << "mode " << int{mode};
    // The tracked column is 0 here, which has no place on the machine, so the cursor is shown on
    // the last cell written: column index 79 in mode 3 and 39 in mode 1.
    EXPECT_EQ(console.machineCursor(), at(23, console.machine.width() - 1)) << "mode " << int{mode};
  }
}

TEST(ScreenTest, LineEndOnTheLastTwoRowsScrollsAndKeepsRow25) {
  // Both rows give the same result. Row 24 is the end of the scrolling region, and below row 25
  // there is no row, so in either case the region scrolls and the cursor goes to row 24.
  for (int row : {24, 25}) {
    Console console;
    console.labelRows();
    console.locate(row, 3);
    console.lineEnd();
    EXPECT_EQ(console.machine.rows(), labelledGrid(80, 1)) << "row " << row;
    EXPECT_EQ(console.cursorPlace(), at(24, 1)) << "row " << row;
    EXPECT_EQ(console.machineCursor(), at(23, 0)) << "row " << row;
  }
}

TEST(ScreenTest, TextOnRow25StaysThere) {
  Console console;
  console.labelRows();
  console.locate(25, 1);
  console.print("bottom line");
  Grid expected = labelledGrid(80, 0);
  // The 11 bytes cover the whole 6-byte label, so nothing of it is left over in the expected row.
  expected[24] = padded("bottom line", 80);
  EXPECT_EQ(console.machine.rows(), expected);
  EXPECT_EQ(console.cursorPlace(), at(25, 12));

  console.lineEnd();
  expected = labelledGrid(80, 1);
  // labelledGrid puts the label back on row 25, so the text has to be set again; the line end
  // scrolled the rows above it and left it alone.
  expected[24] = padded("bottom line", 80);
  EXPECT_EQ(console.machine.rows(), expected);
  EXPECT_EQ(console.cursorPlace(), at(24, 1));
}

TEST(ScreenTest, WrapOnRow25GoesOnAtRow24) {
  const struct {
    const char* name;
    int length;
    int scrolls;
    // What row 24 must show afterwards. While the wrap is pending nothing has scrolled, so its
    // label is still there. With 85 bytes the region scrolls once, and the 5 bytes that did not
    // fit on row 25 start the blanked row 24.
    std::string row24;
    std::pair<int, int> cursor;
  } cases[] = {
      {"a full row leaves a pending wrap", 80, 0, label(24), at(24, 0)},
      {"more bytes scroll at once", 85, 1, "zzzzz", at(24, 6)},
  };
  for (const auto& c : cases) {
    Console console;
    console.labelRows();
    console.locate(25, 1);
    console.put(chars(c.length, 'z'));
    Grid expected = labelledGrid(80, c.scrolls);
    expected[23] = padded(c.row24, 80);
    // Both lengths fill row 25 completely, and these bytes stay there even when the rows above
    // scroll.
    expected[24] = chars(80, 'z');
    EXPECT_EQ(console.machine.rows(), expected) << c.name;
    EXPECT_EQ(console.cursorPlace(), c.cursor) << c.name;
  }
}

TEST(ScreenTest, ScrollsManyTimesInOneLongWrite) {
  Console console;
  std::string text;
  // Each stretch of 80 bytes has its own letter, repeating after 26, so a row that was lost or
  // moved once too often shows up as a wrong letter.
  for (int i = 0; i < 32767; ++i) text.push_back(static_cast<char>('a' + (i / 80) % 26));
  console.put(text);
  // 409 full rows and 47 bytes: the last 23 full rows above the partial one.
  RowTexts rows;
  // Counting the stretches from 0, row 1 holds number 386 and row 23 holds number 408, the last
  // full one. For row 1, 386 % 26 is 22, the letter 'w'.
  for (int row = 1; row <= 23; ++row) rows.push_back({row, chars(80, 'a' + (409 - 24 + row) % 26)});
  // The partial stretch is number 409, and 409 % 26 is 19, the letter 't'. Row 25 must stay blank,
  // since the text scrolls within rows 1 to 24 and does not run on into it.
  rows.push_back({24, chars(47, 'a' + 409 % 26)});
  EXPECT_EQ(console.machine.rows(), gridOf(80, rows));
  EXPECT_EQ(console.cursorPlace(), at(24, 48));
}

TEST(ScreenTest, LocateCursorMovesWithinTheGrid) {
  const struct {
    uint8_t mode;
    int32_t row, column;
    std::pair<int, int> cursor;
  } cases[] = {
      {3, 25, 1, at(25, 1)},   {3, 1, 80, at(1, 80)},     {3, 10, 20, at(10, 20)},
      {3, kKeep, 5, at(7, 5)}, {3, 3, kKeep, at(3, 9)},   {3, kKeep, kKeep, at(7, 9)},
      {1, 25, 40, at(25, 40)}, {1, kKeep, 40, at(7, 40)},
  };
  for (const auto& c : cases) {
    Console console(c.mode);
    // Gives the omitted coordinates a known value to keep: row 7 and column 9.
    console.locate(7, 9);
    console.locate(c.row, c.column);
    EXPECT_EQ(console.cursorPlace(), c.cursor)
        << "mode " << int{c.mode} << " " << c.row << "," << c.column;
    EXPECT_EQ(console.machineCursor(), at(c.cursor.first - 1, c.cursor.second - 1))
        << "mode " << int{c.mode} << " " << c.row << "," << c.column;
  }
}

TEST(ScreenTest, LocateCursorOutsideTheGridIsError5AndMovesNothing) {
  const struct {
    uint8_t mode;
    // Row 257 would become 1 if it were narrowed to the 8-bit row of ScreenState before the range
    // test, so the test has to be made on the full value. The cases with kKeep show that one bad
    // coordinate is refused even when the other is omitted.
    int32_t row, column;
  } cases[] = {
      {3, 0, 5},      {3, 26, 1},     {3, 1, 81},        {3, 1, 0},   {3, -1, 1}, {3, 1, -80},
      {3, kKeep, 81}, {3, 26, kKeep}, {3, INT32_MAX, 1}, {3, 257, 1}, {1, 1, 41}, {1, kKeep, 41},
  };
  for (const auto& c : cases) {
    Console console(c.mode);
    console.locate(7, 9);
    // Read after the first locate, which itself places the cursor and reports a screen write.
    const int writes = console.machine.screenWrites();
    const int moves = console.machine.cursorMoves();
    // Stays 0 when nothing is thrown, which then fails the comparison with the expected code.
    ErrorCode code = 0;
    try {
      console.locate(c.row, c.column);
    } catch (const RunError& error) {
      code = error.code;
    }
    const std::string name = "mode " + std::to_string(c.mode) + " " + std::to_string(c.row) + "," +
                             std::to_string(c.column);
    EXPECT_EQ(code, err::kIllegalArgument) << name;
    EXPECT_EQ(console.cursorPlace(), at(7, 9)) << name;
    EXPECT_EQ(console.machine.screenWrites(), writes) << name;
    EXPECT_EQ(console.machine.cursorMoves(), moves) << name;
  }
}

TEST(ScreenTest, EmptyWritesChangeNothingAndCallNoOne) {
  Console console;
  console.labelRows();
  console.locate(4, 70);
  // The counters are the real check here: an operation that wrote nothing but still placed the
  // cursor would leave the grid and the tracked place unchanged.
  const int writes = console.machine.screenWrites();
  const int moves = console.machine.cursorMoves();
  console.print("");
  console.put("");
  carryOutPendingWrap(console.screen);  // none pending
  EXPECT_EQ(console.machine.rows(), labelledGrid(80, 0));
  EXPECT_EQ(console.cursorPlace(), at(4, 70));
  EXPECT_EQ(console.machine.screenWrites(), writes);
  EXPECT_EQ(console.machine.cursorMoves(), moves);
}

TEST(ScreenTest, WrittenAndBlankedCellsGetAttribute7AndScrolledCellsKeepTheirs) {
  Console console;
  std::span<uint8_t> memory = console.machine.screenMemory();
  // Gives the attributes a value other than 7, so that cells the console wrote or blanked can be
  // told from cells it left alone or only moved.
  for (size_t i = 0; i < memory.size(); i += 2) memory[i + 1] = 0x1f;
  console.locate(23, 1);
  console.put("ab");
  console.locate(24, 1);
  // A scroll moves glyph and attribute together. The two written cells arrive on row 22 with
  // attribute 7, the third cell there keeps 0x1f, and the old row 24 becomes row 23 with 0x1f.
  console.lineEnd();  // row 23 moves to row 22, row 24 is blanked

  const struct {
    int row, column;
    uint8_t attribute;
  } cells[] = {
      {22, 1, 7}, {22, 2, 7},  {22, 3, 0x1f}, {23, 1, 0x1f},
      {24, 1, 7}, {24, 80, 7}, {25, 1, 0x1f}, {1, 1, 0x1f},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(console.machine.attributeAt(c.row, c.column), c.attribute)
        << "row " << c.row << " column " << c.column;
  }
  EXPECT_EQ(console.machine.row(22), padded("ab", 80));
}

TEST(ScreenTest, EachOperationShowsItsChangesOnce) {
  const struct {
    const char* name;
    bool pendingWrap;
    std::function<void(Console&)> operation;
  } cases[] = {
      {"clearScreen", false, [](Console& c) { clearScreen(c.screen); }},
      {"printText", false, [](Console& c) { c.print("abc"); }},
      {"printText after a fit-test line end", false, [](Console& c) { c.print(chars(70, 'a')); }},
      {"printText of a wrapping text", false, [](Console& c) { c.print(chars(300, 'a')); }},
      {"printText after a pending wrap", true, [](Console& c) { c.print("abc"); }},
      {"putText", false, [](Console& c) { c.put("x"); }},
      {"printLineEnd", false, [](Console& c) { c.lineEnd(); }},
      {"printLineEnd after a pending wrap", true, [](Console& c) { c.lineEnd(); }},
      {"locateCursor", false, [](Console& c) { c.locate(3, 4); }},
      {"setCursorVisible", false, [](Console& c) { setCursorVisible(c.screen, true); }},
      {"moveCursorBack", false, [](Console& c) { moveCursorBack(c.screen); }},
      {"carryOutPendingWrap", true, [](Console& c) { carryOutPendingWrap(c.screen); }},
      {"restoreConsole", false, [](Console& c) { restoreConsole(c.screen); }},
      {"resetGeometry", false, [](Console& c) { resetGeometry(c.screen); }},
  };
  for (const auto& c : cases) {
    Console console;
    // From row 24 several operations have to scroll, which is where extra calls could slip in. The
    // 300 bytes fill the 61 cells left and then need three more rows, so they scroll three times
    // and must still be shown once.
    console.locate(24, 20);
    // Columns 20 to 80 are 61 cells, so this ends exactly in the last column and leaves the wrap
    // pending.
    if (c.pendingWrap) console.put(chars(61, 'p'));
    const int writes = console.machine.screenWrites();
    const int moves = console.machine.cursorMoves();
    c.operation(console);
    EXPECT_EQ(console.machine.screenWrites(), writes + 1) << c.name;
    EXPECT_EQ(console.machine.cursorMoves(), moves + 1) << c.name;
  }
}

TEST(ScreenTest, StartConsoleTakesGeometryAndCursorFromTheMachine) {
  const struct {
    uint8_t mode;
    uint8_t width;
    uint32_t pageSize;
  } cases[] = {{0, 40, 2048}, {1, 40, 2048}, {2, 80, 4096}, {3, 80, 4096}, {7, 80, 4096}};
  for (const auto& c : cases) {
    // The machine's row 4 and column 9 count from 0 and become the tracked row 5 and column 10.
    Console console(c.mode, 4, 9);
    const ScreenState& s = console.screen;
    const std::string name = "mode " + std::to_string(c.mode);
    EXPECT_EQ(s.width, c.width) << name;
    EXPECT_EQ(s.height, 25) << name;
    EXPECT_EQ(s.pageSize, c.pageSize) << name;
    EXPECT_EQ(s.mode, c.mode) << name;
    EXPECT_EQ(s.startMode, c.mode) << name;
    EXPECT_EQ(s.attribute, 7) << name;
    EXPECT_EQ(console.cursorPlace(), at(5, 10)) << name;
    EXPECT_EQ(console.machineCursor(), at(4, 9)) << name;
    EXPECT_FALSE(s.cursorVisible) << name;
    // The takeover hides the cursor once and changes its visibility in no other way.
    EXPECT_EQ(console.machine.visibilityChanges(), std::vector<bool>{false}) << name;
    EXPECT_EQ(console.machine.screenWrites(), 1) << name;
    // The takeover reads the mode but does not set one.
    EXPECT_TRUE(console.machine.modesSet().empty()) << name;
  }
}

TEST(ScreenTest, StartConsoleOnTheLastRowScrollsOnce) {
  const struct {
    const char* name;
    uint8_t machineRow, machineColumn;
  } cases[] = {
      {"last row", 24, 5},
      {"below row 25 (a taller screen) counts as the last row", 42, 5},
      {"past the last column as well", 30, 200},
  };
  for (const auto& c : cases) {
    // The labels must be on the screen before startConsole runs, because the scroll under test
    // happens inside it; a Console would have been taken over already.
    SimMachine machine(3, c.machineRow, c.machineColumn);
    for (int row = 1; row <= 25; ++row) machine.writeAt(row, 1, label(row));
    ScreenState screen;
    startConsole(screen, machine);
    EXPECT_EQ(machine.rows(), labelledGrid(80, 1)) << c.name;
    // The cursor ends on row 24, column 1, whatever column the machine reported, as after a line
    // end on row 25.
    EXPECT_EQ(std::make_pair(int{screen.row}, int{screen.column}), at(24, 1)) << c.name;
    EXPECT_EQ(std::make_pair(int{machine.cursorRow()}, int{machine.cursorColumn()}), at(23, 0))
        << c.name;
    EXPECT_EQ(machine.screenWrites(), 1) << c.name;
  }
}

TEST(ScreenTest, StartConsoleKeepsAColumnPastTheEdgeOnTheGrid) {
  // Mode 1 has 40 columns, so the machine's column 60 counts as the last one, 40. The byte written
  // next fills that cell and wraps to row 5.
  Console console(1, 3, 60);
  EXPECT_EQ(console.cursorPlace(), at(4, 40));
  console.put("a");
  EXPECT_EQ(console.machine.row(4), padded(chars(39, ' ') + "a", 40));
  EXPECT_EQ(console.cursorPlace(), at(5, 1));
}

// Used inside EXPECT_TRUE rather than through EXPECT_EQ: gtest compares within its own namespace,
// and the lookup by argument type made from there does not search an unnamed namespace.
bool operator==(CursorShape a, CursorShape b) {
  return a.startLine == b.startLine && a.endLine == b.endLine;
}

TEST(ScreenTest, StartConsoleCorrectsMisreportedShapesAndRestoreConsoleGivesThemBack) {
  const struct {
    const char* name;
    uint8_t mode;
    CursorShape reported;
    CursorShape remembered;
  } cases[] = {
      {"colour 6/7 stays", 3, {6, 7}, {6, 7}},
      {"mono 6/7 becomes 11/12", 7, {6, 7}, {11, 12}},
      {"mono 11/12 stays", 7, {11, 12}, {11, 12}},
      {"colour 0/67h becomes 6/7", 3, {0, 0x67}, {6, 7}},
      {"mono 0/67h becomes 6/7", 7, {0, 0x67}, {6, 7}},
      {"40 columns 0/67h becomes 6/7", 1, {0, 0x67}, {6, 7}},
      {"40 columns 6/7 stays", 1, {6, 7}, {6, 7}},
      {"a hidden cursor stays hidden", 3, {0x26, 7}, {0x26, 7}},
      {"another shape stays", 3, {0, 7}, {0, 7}},
  };
  for (const auto& c : cases) {
    SimMachine machine(c.mode);
    // Set before startConsole, which reads the shape once and remembers it for the restore.
    machine.setCursorShape(c.reported);
    ScreenState screen;
    startConsole(screen, machine);
    EXPECT_TRUE(screen.startCursorShape == c.remembered) << c.name;
    // While the cursor is hidden the machine has the remembered shape with the hidden bit added to
    // the start line. Since the bit is added with OR, a start line that already has it is
    // unchanged. The cast is needed because the OR gives an int, which braces refuse to narrow.
    EXPECT_TRUE(
        machine.cursorShape() ==
        (CursorShape{uint8_t(c.remembered.startLine | kCursorHiddenBit), c.remembered.endLine}))
        << c.name;
    restoreConsole(screen);
    // The corrected shape is handed back, not the reported one: in mode 7 a cursor reported as 6/7
    // ends as 11/12.
    EXPECT_TRUE(machine.cursorShape() == c.remembered) << c.name;
  }
}

TEST(ScreenTest, RestoreConsoleHandsTheCursorBackWhereOutputEnded) {
  Console console;
  clearScreen(console.screen);
  console.locate(10, 20);
  console.print("closing");
  console.lineEnd();
  console.lineEnd();
  restoreConsole(console.screen);
  // The text was on row 10 and two line ends lead to row 12, column 1, which is 11 and 0 for the
  // machine.
  EXPECT_EQ(console.machineCursor(), at(11, 0));
  EXPECT_TRUE(console.machine.cursorShape() == (CursorShape{6, 7}));
  EXPECT_TRUE(console.screen.cursorVisible);
  EXPECT_EQ(console.machine.visibilityChanges(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(console.machine.modesSet().empty());
  EXPECT_EQ(console.machine.row(10), padded(chars(19, ' ') + "closing", 80));
}

TEST(ScreenTest, RestoreConsoleSetsTheStartModeAgainWhenItChanged) {
  Console console(3, 5, 0);
  console.put("abc");
  console.machine.setVideoMode(1);  // another program switched the mode
  restoreConsole(console.screen);
  // The 1 comes from the test's own call above and the 3 from restoreConsole, which has to ask the
  // machine for its mode because screen.mode still says 3.
  EXPECT_EQ(console.machine.modesSet(), (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(console.machine.videoState().mode, 3);
  EXPECT_EQ(console.screen.mode, 3);
  // Placed after the mode set, which homes the cursor.
  EXPECT_EQ(console.machineCursor(), at(5, 3));
  EXPECT_TRUE(console.machine.cursorShape() == (CursorShape{6, 7}));
}

TEST(ScreenTest, RestoreConsoleWithAPendingWrapLeavesTheCursorOnTheLastColumnOfRow24) {
  Console console;
  console.locate(24, 1);
  console.put(chars(80, 'x'));
  restoreConsole(console.screen);
  // The wrap stays pending: a scroll during the restore would have put the cursor at column 0 of
  // the row.
  EXPECT_EQ(console.machineCursor(), at(23, 79));
}

TEST(ScreenTest, ResetGeometryTakesTheModeInUseWithoutAskingTheMachine) {
  Console console(3, 5, 9);
  setCursorVisible(console.screen, true);
  console.machine.setVideoMode(1);  // not asked again: the mode in use stays 3
  // Moves the machine's cursor away from the tracked place, so that finding it at 5 and 9 later
  // proves that resetGeometry placed it again.
  console.machine.setCursorPosition(0, 0, 0);
  // Wrong values for all three fields that must be derived again. Had the machine been asked, mode
  // 1 would give a width of 40 and a page size of 2048, and the checks below would fail.
  console.screen.width = 40;
  console.screen.height = 43;
  console.screen.pageSize = 2048;
  resetGeometry(console.screen);
  EXPECT_EQ(console.screen.width, 80);
  EXPECT_EQ(console.screen.height, 25);
  EXPECT_EQ(console.screen.pageSize, 4096u);
  EXPECT_EQ(console.cursorPlace(), at(6, 10));
  EXPECT_EQ(console.machineCursor(), at(5, 9));
  EXPECT_FALSE(console.screen.cursorVisible);
  EXPECT_FALSE(console.machine.cursorShown());
}

TEST(ScreenTest, FatalReportAfterAPendingWrapStartsOnANewRow) {
  // The order the fatal report uses the screen in.
  Console console;
  console.labelRows();
  console.locate(24, 1);
  console.print(chars(80, 'x'));
  // Neither this call nor resetGeometry ends the pending wrap, so the line end after them still
  // finds it and scrolls twice.
  restoreConsole(console.screen);
  resetGeometry(console.screen);
  console.lineEnd();
  console.put("Error");
  console.put(" 5");
  Grid expected = labelledGrid(80, 2);
  // After two scrolls the full row stands on row 22 and row 23 is empty, with the message on row
  // 24 below.
  expected[21] = chars(80, 'x');
  expected[23] = padded("Error 5", 80);
  EXPECT_EQ(console.machine.rows(), expected);
  EXPECT_EQ(console.cursorPlace(), at(24, 8));
}

TEST(ScreenTest, SetCursorVisibleShowsTheStartShapeAtTheTrackedCursor) {
  Console console(7, 2, 3);
  setCursorVisible(console.screen, true);
  EXPECT_TRUE(console.screen.cursorVisible);
  EXPECT_TRUE(console.machine.cursorShape() == (CursorShape{11, 12}));
  EXPECT_EQ(console.machineCursor(), at(2, 3));
  console.put("ab");
  // A write while the cursor is visible takes it along: two bytes move it from column index 3 to
  // 5.
  EXPECT_EQ(console.machineCursor(), at(2, 5));
  setCursorVisible(console.screen, false);
  EXPECT_FALSE(console.screen.cursorVisible);
  EXPECT_TRUE(console.machine.cursorShape() == (CursorShape{11 | kCursorHiddenBit, 12}));
  // The first false is the hiding at start-up; the write in between adds no entry.
  EXPECT_EQ(console.machine.visibilityChanges(), (std::vector<bool>{false, true, false}));
}

TEST(ScreenTest, MoveCursorBackStepsOneCellBack) {
  const struct {
    uint8_t mode;
    int row, column;
    std::pair<int, int> cursor;
  } cases[] = {
      {3, 5, 10, at(5, 9)},   {3, 5, 1, at(4, 80)}, {3, 1, 1, at(1, 1)},
      {3, 25, 1, at(24, 80)}, {1, 5, 1, at(4, 40)}, {1, 1, 40, at(1, 39)},
  };
  for (const auto& c : cases) {
    // A fresh console for each case, so the cursor is placed by locate alone and no wrap is
    // pending. From column 1 the step back leads to the last column of the mode in use, 80 or 40,
    // and from row 25 it crosses into row 24.
    Console console(c.mode);
    console.locate(c.row, c.column);
    moveCursorBack(console.screen);
    const std::string name = "mode " + std::to_string(c.mode) + " " + std::to_string(c.row) + "," +
                             std::to_string(c.column);
    EXPECT_EQ(console.cursorPlace(), c.cursor) << name;
    EXPECT_EQ(console.machineCursor(), at(c.cursor.first - 1, c.cursor.second - 1)) << name;
  }
}

TEST(ScreenTest, WritesGoToTheActiveDisplayPage) {
  const struct {
    uint8_t mode, page;
    // Where the page starts in screen memory: page number times page size. Page 7 in mode 3 starts
    // at 7 * 4096 = 28672, and page 2 in mode 1 at 2 * 2048 = 4096.
    size_t offset;
  } cases[] = {{3, 1, 4096}, {3, 7, 28672}, {1, 2, 4096}, {0, 1, 2048}};
  for (const auto& c : cases) {
    SimMachine machine(c.mode);
    // The page has to be active before startConsole, which reads it then.
    machine.setActivePage(c.page);
    ScreenState screen;
    startConsole(screen, machine);
    putText(screen, "page");
    const std::string name = "mode " + std::to_string(c.mode) + " page " + std::to_string(c.page);
    EXPECT_EQ(machine.row(1), padded("page", machine.width())) << name;
    EXPECT_EQ(machine.screenMemory()[c.offset], 'p') << name;
    // The first cell of page 0 must still be blank, which shows that the text was not written to
    // page 0 as well.
    EXPECT_EQ(machine.screenMemory()[0], ' ') << name;
  }
}

}  // namespace
}  // namespace htm2txt
