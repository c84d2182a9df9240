/*
 * Checks line input at three levels: takeValue on plain byte spans, feedKey one key at a time, and
 * promptAndReadLine as a whole with keys queued on a simulated machine. Console holds the shared
 * state: readLine runs a complete prompt with an editor of its own, while feed drives the editor
 * member directly, without prompt or final line end. Three tests put a wrapper around the machine
 * to note or replace its calls; the wrapper has to be what startConsole receives, because the
 * editor reads keys through screen.machine. Expected positions after the prompt rest on its 46
 * bytes plus "? ", which puts the first typed byte in column 49.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console_test_helpers.h"
#include "console/screen.h"
#include "testing/sim_machine.h"

namespace htm2txt {
namespace {

constexpr std::string_view kPrompt = "Enter the HTM filename with NO HTM extension!:";
// feedKey has no case for byte 3, so it is stored and echoed like a letter and does not end the
// edit.
constexpr char CTRL_C = '\x03';

// Character code 0 with a scan code other than the Left arrow's: feedKey passes its removal case
// and appends the zero byte.
constexpr KeyStroke kRightKey{0, 0x4d};

std::string asString(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A machine with its screen taken over, and the storage the values are made in.
struct Console : SimConsole {
  // Mode 3 gives 80 columns, which the row and column numbers below count on. Mode 1 is passed
  // where the wrap at column 40 is tested, and a textBudget of 0 where making the value has to
  // fail.
  explicit Console(uint8_t mode = 3, size_t textBudget = TextStorage::kUnlimited)
      : SimConsole(mode, 0, 0, textBudget) {}

  // promptAndReadLine with the program's prompt on the keys queued so far.
  std::string readLine(std::string_view prompt = kPrompt) {
    const Text promptText = constantText(texts, prompt);
    const Text value = promptAndReadLine(screen, texts, promptText);
    // Copied into a string because value is destroyed on return, while the caller goes on using
    // the result.
    return std::string(value.view());
  }

  // Expects false, so Enter cannot go through here; the test for it calls feedKey itself.
  void feed(KeyStroke key) { EXPECT_FALSE(feedKey(screen, editor, key)); }
  // A scan code of 0 is enough for every character, since feedKey looks at the scan code only when
  // the character code is 0, and then only for the Left arrow's.
  void feed(std::string_view keys) {
    for (char c : keys) feed(KeyStroke{static_cast<uint8_t>(c), 0});
  }

  // Keeps its bytes and count from one feed to the next, so a test can type, remove and type again
  // on the same line.
  LineEditor editor;
};

// Lines with the value taken from them. A line without CR, BS or Esc can
// also be typed at the prompt as it stands.
const struct {
  // A std::string rather than a C string, so that a line may contain a zero byte and still have
  // its full length.
  std::string line;
  // Only leading blanks, tabs and line feeds are dropped: " x ,y" gives "x " with its trailing
  // blank. A quote counts only as the first byte after them, so ab"c,d" stops at the comma and
  // gives ab"c, while "a,b" c in quotes keeps its comma and loses what follows the closing quote.
  // CR is not skipped.
  std::string value;
} kLineValues[] = {
    {"", ""},
    {"   ", ""},
    {std::string{TAB, LF, ' '}, ""},
    {"  page  ", "page  "},
    {"a,b", "a"},
    {",a", ""},
    {" x ,y", "x "},
    {"\"a,b\" c", "a,b"},
    {"\"abc", "abc"},
    {"\"\"rest", ""},
    {"  \"a b\"", "a b"},
    {"ab\"c", "ab\"c"},
    {"ab\"c,d\"", "ab\"c"},
    {std::string{TAB} + "name", "name"},
    {std::string{LF} + "name", "name"},
    {std::string{CR} + "name", std::string{CR} + "name"},
    {std::string{'a', TAB, 'b', CTRL_C}, std::string{'a', TAB, 'b', CTRL_C}},
    {std::string{'a', 'b', '\0'}, std::string{'a', 'b', '\0'}},
    {"InDeX.Htm", "InDeX.Htm"},
};

// Enter would end such a line early, and the removal keys would change it. Of the table's lines,
// this leaves out just the one that starts with CR.
bool typeable(const std::string& line) {
  return line.find_first_of(std::string{CR, BS, ESC}) == std::string::npos;
}

TEST(TakeValueTest, FirstFieldOfTheLine) {
  for (const auto& c : kLineValues) {
    // Built from pointer and size, so the zero byte at the end of one line is part of what
    // takeValue sees.
    const std::span<const uint8_t> line(reinterpret_cast<const uint8_t*>(c.line.data()),
                                        c.line.size());
    EXPECT_EQ(asString(takeValue(line)), c.value) << "line '" << c.line << "'";
  }
}

TEST(PromptAndReadLineTest, EnterAtOnceGivesTheEmptyValue) {
  Console console;
  console.machine.pressKey(kEnterKey);
  EXPECT_EQ(console.readLine(), "");
  EXPECT_EQ(console.machine.row(1), padded(std::string(kPrompt) + "? "));
  EXPECT_EQ(console.machine.row(2), padded(""));
  EXPECT_EQ(console.cursor(), "2,1");
  // The machine counts rows and columns from 0, the tracked cursor from 1: 2,1 there is 1,0 here.
  EXPECT_EQ(console.machine.cursorRow(), 1);
  EXPECT_EQ(console.machine.cursorColumn(), 0);
}

TEST(PromptAndReadLineTest, TypedLinesAreEchoedAndGiveTheirFirstField) {
  for (const auto& c : kLineValues) {
    if (!typeable(c.line)) continue;
    // A fresh console for each line puts the prompt back in row 1 and leaves no keys or echo from
    // the line before.
    Console console;
    console.machine.typeKeys(c.line);
    console.machine.pressKey(kEnterKey);
    EXPECT_EQ(console.readLine(), c.value) << "typed '" << c.line << "'";
    // Every byte is echoed as one glyph, the first in column 49.
    EXPECT_EQ(console.machine.row(1), padded(std::string(kPrompt) + "? " + c.line))
        << "typed '" << c.line << "'";
    EXPECT_EQ(console.cursor(), "2,1") << "typed '" << c.line << "'";
  }
}

TEST(PromptAndReadLineTest, RightArrowGivesAnEchoedZeroByte) {
  Console console;
  console.machine.typeKeys("ab");
  console.machine.pressKey(kRightKey);
  console.machine.pressKey(kEnterKey);
  // The explicit length 3 keeps the zero byte; without it the expected string would end after
  // "ab".
  EXPECT_EQ(console.readLine(), std::string("ab\0", 3));
  EXPECT_EQ(console.machine.characterAt(1, 49), 'a');
  EXPECT_EQ(console.machine.characterAt(1, 50), 'b');
  // The echoed zero differs from the blank in the untouched cell after it, which shows that the
  // key really wrote a cell.
  EXPECT_EQ(console.machine.characterAt(1, 51), 0);
  EXPECT_EQ(console.machine.characterAt(1, 52), ' ');
}

TEST(PromptAndReadLineTest, EmptyPromptWritesOnlyTheQuestionMark) {
  Console console;
  console.machine.typeKeys("x");
  console.machine.pressKey(kEnterKey);
  // putText returns at once for empty bytes, so the question mark lands in column 1 and the typed
  // byte in column 3.
  EXPECT_EQ(console.readLine(""), "x");
  EXPECT_EQ(console.machine.row(1), padded("? x"));
}

TEST(PromptAndReadLineTest, TypeAheadComesFirstAndKeysAfterEnterStayQueued) {
  Console console;
  console.machine.typeKeys(std::string("ab") + CR + "cd");
  EXPECT_EQ(console.readLine(), "ab");
  // Five keys are queued; the edit takes a, b and CR, and leaves c and d for the next reader.
  EXPECT_EQ(console.machine.keysLeft(), 2u);
}

TEST(PromptAndReadLineTest, EscThenRetypeGivesTheNewLine) {
  Console console;
  console.machine.typeKeys("abc");
  console.machine.pressKey(kEscKey);
  console.machine.typeKeys("xy");
  console.machine.pressKey(kEnterKey);
  EXPECT_EQ(console.readLine(), "xy");
  // "xy" covers only two of the three cells that held "abc", so the third is blank only if Esc
  // blanked it.
  EXPECT_EQ(console.machine.row(1), padded(std::string(kPrompt) + "? xy"));
}

TEST(PromptAndReadLineTest, CursorIsShownWhileWaitingAndHiddenAfter) {
  // Forwards to a SimMachine and notes, at every key read, whether the
  // cursor is shown and where.
  class WatchingMachine final : public MachineServicesWrapper {
   public:
    explicit WatchingMachine(SimMachine& machine)
        : MachineServicesWrapper(machine), sim_(machine) {}
    KeyStroke readKey() override {
      // Noted before the key is taken, so each entry shows the screen as it stands while the
      // editor waits.
      seen.push_back(std::string(sim_.cursorShown() ? "shown " : "hidden ") +
                     std::to_string(sim_.cursorRow()) + "," + std::to_string(sim_.cursorColumn()));
      return sim_.readKey();
    }
    std::vector<std::string> seen;

   private:
    SimMachine& sim_;
  };

  SimMachine machine;
  WatchingMachine watching(machine);
  TextStorage texts;
  ScreenState screen;
  // The screen is given the wrapper, not the SimMachine, or readKey would bypass the notes. It
  // also hides the cursor, which is the starting state this test needs.
  startConsole(screen, watching);
  ASSERT_FALSE(machine.cursorShown());
  // startConsole sets the cursor shape too; changes up to here are skipped so that only those of
  // the edit are compared.
  const size_t changesBefore = machine.visibilityChanges().size();
  machine.typeKeys("ab");
  machine.pressKey(kBackspaceKey);
  machine.pressKey(kEnterKey);
  const Text prompt = constantText(texts, kPrompt);
  EXPECT_EQ(promptAndReadLine(screen, texts, prompt).view(), "a");

  // Cursor rows and columns from 0: the first byte goes to column 49.
  const std::vector<std::string> expected = {"shown 0,48", "shown 0,49", "shown 0,50",
                                             "shown 0,49"};
  // One entry for each key read: before a at column 48, before b at 49, before Backspace at 50,
  // and before Enter back at 49.
  EXPECT_EQ(watching.seen, expected);
  EXPECT_FALSE(machine.cursorShown());
  EXPECT_FALSE(screen.cursorVisible);
  // Shown when the edit starts, hidden again when it ends.
  const std::vector<bool> changes(machine.visibilityChanges().begin() + changesBefore,
                                  machine.visibilityChanges().end());
  // Stops the test here if changes are lacking, since front and back need a vector that is not
  // empty.
  ASSERT_GE(changes.size(), 2u);
  EXPECT_TRUE(changes.front());
  EXPECT_FALSE(changes.back());
  EXPECT_EQ(machine.cursorRow(), 1);
  EXPECT_EQ(machine.cursorColumn(), 0);
}

TEST(PromptAndReadLineTest, TheMachineKnowsTheEditFromTheFirstKeyToEnter) {
  // Notes every key read and every change of the editing state, in order.
  class EditWatch final : public MachineServicesWrapper {
   public:
    explicit EditWatch(SimMachine& machine) : MachineServicesWrapper(machine) {}
    KeyStroke readKey() override {
      const KeyStroke key = target_.readKey();
      calls += "key " + std::to_string(key.charCode) + ", ";
      return key;
    }
    void setLineEditing(bool editing) override {
      calls += editing ? "editing, " : "done, ";
      target_.setLineEditing(editing);
    }
    std::string calls;
  };

  SimMachine machine;
  EditWatch watch(machine);
  TextStorage texts;
  ScreenState screen;
  startConsole(screen, watch);
  machine.typeKeys("a\x03\r");
  const Text prompt = constantText(texts, kPrompt);
  EXPECT_EQ(promptAndReadLine(screen, texts, prompt).view(), "a\x03");
  // The editing state is set once before the first read and cleared once after Enter, with no
  // change between keys, not even for byte 3.
  EXPECT_EQ(watch.calls, "editing, key 97, key 3, key 13, done, ");
}

// A large paste: every key queued before the edit starts. The screen, the
// cursor and the value are those of the same keys typed one at a time,
// each after the one before was taken; and those of the keys that made it
// into the line. Keys after Enter stay queued.
TEST(PromptAndReadLineTest, APasteEndsAsTheSameKeysTypedOneByOne) {
  // Gives the keys one at a time: none is waiting until the editor asks.
  class OneByOne final : public MachineServicesWrapper {
   public:
    OneByOne(SimMachine& machine, std::vector<KeyStroke> keys)
        : MachineServicesWrapper(machine), keys_(std::move(keys)) {}
    // The paste run has its keys queued in the machine; this answer makes sure that no key looks
    // queued in the other run, so the two can be compared.
    bool keyWaiting() override { return false; }
    KeyStroke readKey() override {
      if (next_ == keys_.size()) {
        ADD_FAILURE() << "the editor asked for more keys than there are";
        // Enter ends the loop in promptAndReadLine, so the test fails with a message instead of
        // reading past the end of keys_ or looping forever.
        return kEnterKey;
      }
      return keys_[next_++];
    }
    size_t taken() const { return next_; }

   private:
    std::vector<KeyStroke> keys_;
    size_t next_ = 0;
  };

  std::string text;
  // Neighbouring bytes differ, so a lost, doubled or swapped byte changes the expected line, which
  // one repeated letter would hide.
  for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
  // A line typed and wiped, the paste, 5 removals and "END"; then the name
  // typed after the Enter.
  std::vector<KeyStroke> keys;
  const auto add = [&](std::string_view bytes) {
    for (char c : bytes) keys.push_back({static_cast<uint8_t>(c), 0});
  };
  // Esc has to bring the count back to 0, or these nine bytes would take room from the paste.
  add("first try");
  keys.push_back(kEscKey);
  // The first 255 bytes fill the line and the other 99,745 are ignored. The removals after them
  // therefore start at byte 255 and leave 250.
  add(text);
  for (KeyStroke removal :
       {kBackspaceKey, kLeftArrowKey, kBackspaceKey, kLeftArrowKey, kBackspaceKey}) {
    keys.push_back(removal);
  }
  // Three bytes fit again after the removals: 250 + 3 = 253.
  add("END");
  keys.push_back(kEnterKey);
  // 9 + 1 + 100,000 + 5 + 3 + 1 = 100,019 keys, the exact number the second run may take.
  const size_t throughEnter = keys.size();
  add("next");

  Console pasted;
  for (KeyStroke key : keys) pasted.machine.pressKey(key);
  const std::string value = pasted.readLine();
  EXPECT_EQ(pasted.machine.keysLeft(), 4u) << "the keys after Enter";

  SimMachine machine;
  OneByOne typed(machine, keys);
  TextStorage texts;
  ScreenState screen;
  startConsole(screen, typed);
  const Text prompt = constantText(texts, kPrompt);
  EXPECT_EQ(promptAndReadLine(screen, texts, prompt).view(), value);
  // Equal counts show that no key beyond Enter was asked for.
  EXPECT_EQ(typed.taken(), throughEnter);
  EXPECT_EQ(machine.rows(), pasted.machine.rows());
  EXPECT_EQ(machine.cursorRow(), pasted.machine.cursorRow());
  EXPECT_EQ(machine.cursorColumn(), pasted.machine.cursorColumn());
  EXPECT_EQ(machine.cursorShown(), pasted.machine.cursorShown());

  // The line: the first 250 bytes of the paste and "END", echoed from
  // column 49 of row 1 on and wrapping at the right edge.
  const std::string line = text.substr(0, LineEditor::kCapacity - 5) + "END";
  EXPECT_EQ(value, line);
  const std::string shown = std::string(kPrompt) + "? " + line;
  // The 48 prompt bytes and the 253 of the line make 301: rows 1 to 3 are full, row 4 holds 61,
  // and row 5 is empty with the cursor at its start.
  for (int r = 1; r <= 5; ++r) {
    // Limited to the length because substr throws for a start beyond the end: row 5 would start at
    // 320, past 301.
    const size_t from = std::min(shown.size(), static_cast<size_t>(r - 1) * 80);
    EXPECT_EQ(pasted.machine.row(r), padded(shown.substr(from, 80))) << "row " << r;
  }
  EXPECT_EQ(pasted.cursor(), "5,1");
}

// With the cursor already visible, promptAndReadLine neither shows nor hides it, so the caller's
// state has to survive the edit.
TEST(PromptAndReadLineTest, AVisibleCursorStaysVisible) {
  Console console;
  setCursorVisible(console.screen, true);
  console.machine.pressKey(kEnterKey);
  console.readLine();
  EXPECT_TRUE(console.screen.cursorVisible);
  EXPECT_TRUE(console.machine.cursorShown());
}

TEST(PromptAndReadLineTest, StorageErrorsOfTheValuePropagate) {
  {
    // Room for no value at all: the prompt lives elsewhere.
    Console console(3, 0);
    TextStorage promptStorage;
    const Text prompt = Text::fromBytes(promptStorage, kPrompt);
    console.machine.typeKeys("abc\r");
    try {
      promptAndReadLine(console.screen, console.texts, prompt);
      ADD_FAILURE() << "no error for a value without memory";
    } catch (const RunError& error) {
      // The value is made last, after the line end is printed, so the error comes only when Enter
      // has been taken and the edit is over.
      EXPECT_EQ(error.code, err::kOutOfMemory);
    }
  }
  {
    Console console;
    const Text prompt = constantText(console.texts, kPrompt);
    // Holding the values keeps them alive; if they were dropped, liveValues would not climb to the
    // limit and the loop would not end.
    std::vector<Text> values;
    while (console.texts.liveValues() < TextStorage::kMaxValues) {
      values.push_back(Text::fromBytes(console.texts, "v"));
    }
    // The empty value needs no storage.
    console.machine.pressKey(kEnterKey);
    EXPECT_TRUE(promptAndReadLine(console.screen, console.texts, prompt).empty());
    console.machine.typeKeys("abc\r");
    try {
      promptAndReadLine(console.screen, console.texts, prompt);
      ADD_FAILURE() << "no error for one value too many";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, err::kTooManyValues);
    }
  }
}

TEST(LineEditorTest, EnterEndsTheEditWithoutEcho) {
  Console console;
  console.feed("ab");
  const std::vector<std::string> before = console.machine.rows();
  EXPECT_TRUE(feedKey(console.screen, console.editor, kEnterKey));
  EXPECT_EQ(console.machine.rows(), before);
  EXPECT_EQ(asString(console.editor.line()), "ab");
  // The cursor stays behind "ab" because the line end is printed by promptAndReadLine, not by
  // feedKey.
  EXPECT_EQ(console.cursor(), "1,3");
}

TEST(LineEditorTest, RemovalKeysOnAnEmptyLineChangeNothing) {
  for (KeyStroke key : {kBackspaceKey, kLeftArrowKey, kEscKey}) {
    Console console;
    locateCursor(console.screen, 5, 10);
    // Stands for text such as the prompt, which is on the screen but not in the editor and must
    // not be eaten by a removal key. Without the check for an empty line the unsigned count would
    // also go from 0 to 65535.
    putText(console.screen, "xyz");
    const std::vector<std::string> before = console.machine.rows();
    console.feed(key);
    EXPECT_EQ(console.machine.rows(), before) << "key " << int{key.charCode};
    EXPECT_EQ(console.cursor(), "5,13") << "key " << int{key.charCode};
    EXPECT_EQ(console.editor.count, 0) << "key " << int{key.charCode};
  }
}

TEST(LineEditorTest, BackspaceAndLeftRemoveTheLastByte) {
  for (KeyStroke key : {kBackspaceKey, kLeftArrowKey}) {
    Console console;
    console.feed("abc");
    console.feed(key);
    EXPECT_EQ(asString(console.editor.line()), "ab") << "key " << int{key.charCode};
    EXPECT_EQ(console.machine.row(1), padded("ab")) << "key " << int{key.charCode};
    // Typing left the cursor in column 4; it ends on the blanked cell in column 3, where the next
    // byte goes.
    EXPECT_EQ(console.cursor(), "1,3") << "key " << int{key.charCode};
  }
}

TEST(LineEditorTest, EscBlanksEveryTypedByteAndLeavesTheCursorOnTheFirst) {
  Console console;
  putText(console.screen, "? ");
  console.feed("abc");
  console.feed(kEscKey);
  EXPECT_EQ(console.editor.count, 0);
  EXPECT_EQ(console.machine.row(1), padded("?"));
  // The typed bytes stood in columns 3 to 5; Esc stops when the count reaches 0, so the "? "
  // before them is kept.
  EXPECT_EQ(console.cursor(), "1,3");
}

TEST(LineEditorTest, TheFullLineIgnoresKeysButStillEdits) {
  Console console;
  const std::string full(LineEditor::kCapacity, 'x');
  console.feed(full);
  ASSERT_EQ(console.editor.count, LineEditor::kCapacity);
  // 255 bytes from column 1: rows 1 to 3 full, 15 bytes on row 4.
  EXPECT_EQ(console.machine.row(4), padded(std::string(15, 'x')));
  EXPECT_EQ(console.cursor(), "4,16");

  // The keys it cannot add leave the machine alone: nothing is written,
  // the cursor is not moved, nothing is to be shown.
  const std::vector<std::string> before = console.machine.rows();
  // Comparing rows alone would miss a write that leaves the same cells, so the numbers of writes
  // and cursor moves are compared too.
  const int writes = console.machine.screenWrites();
  const int moves = console.machine.cursorMoves();
  for (int i = 0; i < 1000; ++i) console.feed("y");
  console.feed(kRightKey);
  console.feed(std::string{TAB});
  EXPECT_EQ(console.machine.rows(), before);
  EXPECT_EQ(console.machine.screenWrites(), writes);
  EXPECT_EQ(console.machine.cursorMoves(), moves);
  EXPECT_EQ(console.cursor(), "4,16");
  EXPECT_EQ(asString(console.editor.line()), full);

  console.feed(kBackspaceKey);
  console.feed("z");
  // One removal makes room for exactly one byte: 254 times x and then z, again 255 in all.
  EXPECT_EQ(asString(console.editor.line()), full.substr(1) + "z");
  EXPECT_EQ(console.machine.row(4), padded(std::string(14, 'x') + "z"));
  EXPECT_EQ(console.cursor(), "4,16");
}

TEST(LineEditorTest, BlankingWalksBackAcrossTheRightEdge) {
  Console console;
  locateCursor(console.screen, 5, 79);
  // a goes to column 79 and b to column 80 of row 5, c to column 1 of row 6.
  console.feed("abc");
  EXPECT_EQ(console.machine.row(5), padded(std::string(78, ' ') + "ab"));
  EXPECT_EQ(console.machine.row(6), padded("c"));

  console.feed(kBackspaceKey);
  EXPECT_EQ(console.machine.row(6), padded(""));
  // Each removal steps back, writes a blank, which moves the cursor on again, and steps back a
  // second time.
  EXPECT_EQ(console.cursor(), "6,1");
  // The last byte typed now stands in the last column of row 5.
  console.feed(kBackspaceKey);
  EXPECT_EQ(console.machine.row(5), padded(std::string(78, ' ') + "a"));
  EXPECT_EQ(console.cursor(), "5,80");
  console.feed(kBackspaceKey);
  EXPECT_EQ(console.machine.row(5), padded(""));
  EXPECT_EQ(console.cursor(), "5,79");
}

TEST(LineEditorTest, BlankingCarriesOutAPendingWrapFirst) {
  Console console;
  locateCursor(console.screen, 24, 79);
  console.feed("ab");
  // The scroll waits: 'b' stands in the last column of row 24.
  EXPECT_EQ(console.machine.row(24), padded(std::string(78, ' ') + "ab"));
  // Column 0 marks the pending wrap: each key is a write of its own, so b was the last byte of its
  // write and the scroll was put off.
  EXPECT_EQ(console.screen.column, 0);

  console.feed(kBackspaceKey);
  // The scroll moved the text up from row 24 to row 23 before b was blanked. Without it, the step
  // back would not start from where b stands.
  EXPECT_EQ(console.machine.row(23), padded(std::string(78, ' ') + "a"));
  EXPECT_EQ(console.machine.row(24), padded(""));
  EXPECT_EQ(console.cursor(), "23,80");
  console.feed(kBackspaceKey);
  EXPECT_EQ(console.machine.row(23), padded(""));
  EXPECT_EQ(console.cursor(), "23,79");
}

TEST(LineEditorTest, TypingThroughAPendingWrapAndBlankingBack) {
  Console console;
  locateCursor(console.screen, 24, 79);
  console.feed("abc");
  // Typing c carried out the waiting scroll, so "ab" moved up and c opened row 24.
  EXPECT_EQ(console.machine.row(23), padded(std::string(78, ' ') + "ab"));
  EXPECT_EQ(console.machine.row(24), padded("c"));
  EXPECT_EQ(console.cursor(), "24,2");

  console.feed(kEscKey);
  EXPECT_EQ(console.machine.row(23), padded(""));
  EXPECT_EQ(console.machine.row(24), padded(""));
  // The three removals go from 24,1 over the row boundary to 23,80 and 23,79. The text stays one
  // row above where typing began, since a scroll is not undone.
  EXPECT_EQ(console.cursor(), "23,79");
  console.feed("xy");
  EXPECT_EQ(asString(console.editor.line()), "xy");
  EXPECT_EQ(console.machine.row(23), padded(std::string(78, ' ') + "xy"));
}

TEST(LineEditorTest, FortyColumnsWrapAtColumnForty) {
  Console console(1);
  locateCursor(console.screen, 3, 40);
  console.feed("ab");
  EXPECT_EQ(console.machine.row(3), padded(std::string(39, ' ') + "a", 40));
  EXPECT_EQ(console.machine.row(4), padded("b", 40));
  console.feed(kBackspaceKey);
  console.feed(kBackspaceKey);
  EXPECT_EQ(console.machine.row(3), padded("", 40));
  // From column 1 of row 4 the step back goes to the screen's own width, here 40, not to column
  // 80.
  EXPECT_EQ(console.cursor(), "3,40");
}

}  // namespace
}  // namespace htm2txt
