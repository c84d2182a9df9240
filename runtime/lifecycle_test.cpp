#include "runtime/lifecycle.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "files/file_table.h"
#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

using Requests = std::vector<std::string>;

// Opens NAME as file number for Output.
void openOutput(Runtime& rt, FileNumber number, std::string_view name) {
  openFile(rt.files, number, constantText(rt.texts, name), kModeOutput, 128);
}

// endProgram on rt; whether it ended the program as it must, by ProgramEnd.
bool ends(Runtime& rt) {
  try {
    endProgram(rt);
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

TEST(EndProgramTest, ClosesEveryFileNewestFirstAndHandsTheScreenBack) {
  SimOs os;
  SimMachine machine;
  Runtime rt(os, machine);
  startConsole(rt.screen, machine);
  openOutput(rt, 1, "A.TXT");
  openOutput(rt, 2, "B.TXT");
  locateCursor(rt.screen, 18, 1);
  os.clearRequests();

  EXPECT_TRUE(ends(rt));
  // Each file is cut at its position, then closed: B.TXT (handle 6) first.
  EXPECT_EQ(os.requests(), (Requests{"write 6 0", "close 6", "write 5 0", "close 5"}));
  EXPECT_EQ(os.openHandles(), 0u);
  EXPECT_EQ(rt.files.first, nullptr);
  EXPECT_EQ(rt.texts.liveValues(), 0u) << "the records' room is given back";
  EXPECT_TRUE(machine.cursorShown());
  EXPECT_EQ(machine.cursorRow(), 17);
  EXPECT_EQ(machine.cursorColumn(), 0);
}

TEST(EndProgramTest, AFailingCloseStopsTheClosingWithoutAReport) {
  SimOs sim;
  FaultyOs os(sim);
  SimMachine machine;
  Runtime rt(os, machine);
  startConsole(rt.screen, machine);
  openOutput(rt, 1, "A.TXT");
  openOutput(rt, 2, "B.TXT");
  os.closeFailure = SystemStatus::deviceFailure(2);  // drive not ready
  sim.clearRequests();

  EXPECT_TRUE(ends(rt));
  // The newest file's close fails; the closing stops there, and the older
  // file is left to the operating system.
  EXPECT_EQ(sim.requests(), (Requests{"write 6 0", "close 6"}));
  EXPECT_NE(rt.files.first, nullptr);
  EXPECT_EQ(rt.files.first->number, 1);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(machine.row(r), std::string(80, ' ')) << "row " << r;
}

TEST(ResetRunStateTest, ResetsTheErrorStateOnly) {
  SimOs os;
  SimMachine machine;
  Runtime rt(os, machine);
  startConsole(rt.screen, machine);
  openOutput(rt, 1, "A.TXT");
  rt.errors = {62, 287, 287, true, true};
  resetRunState(rt);
  EXPECT_EQ(rt.errors.currentError, 0);
  EXPECT_EQ(rt.errors.errorSite, 0);
  EXPECT_EQ(rt.errors.currentSite, 0);
  EXPECT_FALSE(rt.errors.trapArmed);
  EXPECT_FALSE(rt.errors.handling);
  EXPECT_NE(findFile(rt.files, 1), nullptr) << "files are not the program start's business";
}

// What the main procedure below saw of the run it was given.
struct Seen {
  bool consoleTaken = false;
  int calls = 0;
};
Seen seen;

void mainProcedureThatEnds(Runtime& rt) {
  ++seen.calls;
  seen.consoleTaken = rt.screen.machine == &rt.machine;
  putText(rt.screen, "bye");
  endProgram(rt);
}

TEST(RunProgramTest, TakesTheScreenOverRunsTheMainProcedureAndEndsWithStatusZero) {
  SimOs os;
  SimMachine machine(3, 4, 10);
  seen = {};
  EXPECT_EQ(runProgram(os, machine, mainProcedureThatEnds), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.consoleTaken);
  // The output went on from where the cursor was found, and the cursor is
  // handed back behind it.
  EXPECT_EQ(machine.row(5).substr(10, 3), "bye");
  EXPECT_EQ(machine.cursorRow(), 4);
  EXPECT_EQ(machine.cursorColumn(), 13);
}

}  // namespace
}  // namespace htm2txt
