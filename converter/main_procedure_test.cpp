// The whole program on the simulated platform, as a user meets it.
#include "converter/main_procedure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/lifecycle.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

// Forwards to a SimMachine and keeps the screen as it stood when the
// program first waited for a key.
class PromptSnapshot final : public MachineServicesWrapper {
 public:
  explicit PromptSnapshot(SimMachine& machine) : MachineServicesWrapper(machine), sim_(machine) {}

  KeyStroke readKey() override {
    // The empty vector doubles as the "nothing captured yet" flag, so later key reads leave the
    // snapshot alone and it shows the screen before any typed key is echoed.
    if (rowsAtPrompt.empty()) {
      rowsAtPrompt = sim_.rows();
      cursorAtPrompt = {sim_.cursorRow(), sim_.cursorColumn()};
      cursorShownAtPrompt = sim_.cursorShown();
    }
    return sim_.readKey();
  }

  // Stays empty when the program ends without reading a key, which a test can check.
  std::vector<std::string> rowsAtPrompt;
  std::pair<int, int> cursorAtPrompt;
  bool cursorShownAtPrompt = false;

 private:
  SimMachine& sim_;
};

// For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the result is the empty
// string.
std::string trimmed(std::string row) { return row.substr(0, row.find_last_not_of(' ') + 1); }

std::vector<std::string> trimmedRows(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const std::string& row : rows) out.push_back(trimmed(row));
  return out;
}

const std::string kTitle = "HTM2TXT: HTML to plain text converter - strips all tags";
// Longer than the program's own constant by the "? " that the line input puts after it: 46 + 2 =
// 48 characters, hence the cursor at column 48.
const std::string kPrompt = "Enter the HTM filename with NO HTM extension!:? ";

class WholeProgramTest : public ::testing::Test {
 protected:
  WholeProgramTest() : snapshot(machine) {}

  int run() { return runProgram(os, snapshot, runMainProcedure); }

  SimOs os;
  SimMachine machine;
  // Must stay declared after machine: it holds a reference to it, and members are built in
  // declaration order.
  PromptSnapshot snapshot;
};

TEST_F(WholeProgramTest, ConvertsAndShowsTheClosingScreen) {
  os.addFile("ABOUT.HTM", "<h1>About</h1>\r\n");
  os.addFile("INDEX.HTM", "<html>\r\n<p>Hello &amp; <b>bye</b></p>\r\n</html>\r\n");
  os.addDirectory("PAGES.HTM");
  machine.typeKeys("index\r");

  EXPECT_EQ(run(), 0);

  std::vector<std::string> opening(25, "");
  opening[1] = kTitle;
  opening[3] = "ABOUT   .HTM      INDEX   .HTM      PAGES   .HTM<DIR>";
  opening[4] = " 2048000 Bytes free";
  opening[5] = trimmed(kPrompt);
  EXPECT_EQ(trimmedRows(snapshot.rowsAtPrompt), opening);
  EXPECT_EQ(snapshot.cursorAtPrompt, std::make_pair(5, 48));
  EXPECT_TRUE(snapshot.cursorShownAtPrompt);

  std::vector<std::string> closing(25, "");
  // The program locates the cursor at 10, 20 counting from 1, which is index 9 after 19 blanks
  // here. Only this line is indented; the seven after it start at column 0 and fill rows 10 to 16,
  // leaving the cursor on row 17.
  closing[9] = std::string(19, ' ') + "Your text file is ready...";
  closing[12] = "If you like this program send $1.00 to:";
  closing[14] = "The htm2txt project, via its repository issue list.";
  closing[16] = "Include your e-mail address so we can send you any upgrades!!";
  EXPECT_EQ(trimmedRows(machine.rows()), closing);
  EXPECT_EQ(machine.cursorRow(), 17);
  EXPECT_EQ(machine.cursorColumn(), 0);
  EXPECT_TRUE(machine.cursorShown());

  // Three lines in, three out: the lines holding only a tag become empty lines, and the entity is
  // kept undecoded.
  EXPECT_EQ(os.contents("INDEX.TXT"), "\r\nHello &amp; bye\r\n\r\n");
  EXPECT_EQ(os.openHandles(), 0u);
  EXPECT_EQ(os.standardOutput(), "");
}

TEST_F(WholeProgramTest, NoHtmlFileEndsBeforeThePrompt) {
  os.addFile("README.TXT", "x");
  machine.typeKeys("index\r");
  EXPECT_EQ(run(), 0);
  std::vector<std::string> expected(25, "");
  expected[1] = kTitle;
  expected[4] = "Error 53 at pgm-ctr: 159";
  EXPECT_EQ(trimmedRows(machine.rows()), expected);
  EXPECT_TRUE(snapshot.rowsAtPrompt.empty());
  // All six typed keys, the CR included, are still waiting because the listing failed before the
  // prompt.
  EXPECT_EQ(machine.keysLeft(), 6u);
  EXPECT_EQ(machine.cursorRow(), 4);
  // The message is 24 characters long and no line end follows it.
  EXPECT_EQ(machine.cursorColumn(), 24);
}

TEST_F(WholeProgramTest, MissingFileIsReportedBelowThePrompt) {
  struct {
    const char* name;
    std::string typed;
    std::string echoed;
  } cases[] = {
      {"a name without a file", "nosuch\r", "nosuch"},
      {"an empty answer looks for .htm", "\r", ""},
  };
  for (const auto& c : cases) {
    SimOs os;
    SimMachine machine;
    os.addFile("INDEX.HTM", "x");
    machine.typeKeys(c.typed);
    EXPECT_EQ(runProgram(os, machine, runMainProcedure), 0) << c.name;
    // The expected text is trimmed too, since with an empty echo it would end in the prompt's own
    // blank.
    EXPECT_EQ(trimmed(machine.row(6)), trimmed(kPrompt + c.echoed)) << c.name;
    EXPECT_EQ(trimmed(machine.row(7)), "") << c.name;
    EXPECT_EQ(trimmed(machine.row(8)), "Error 53 at pgm-ctr: 233") << c.name;
    // The failed run must leave no output file behind.
    EXPECT_EQ(os.names(), std::vector<std::string>{"INDEX.HTM"}) << c.name;
  }
}

}  // namespace
}  // namespace htm2txt
