#include "runtime/error_trap.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() : rt(os, machine) { startConsole(rt.screen, machine); }

  // Raises code at site and hands it to the trap, as the converter does.
  // Returns whether the trap was taken; false when the program ended.
  bool raiseAt(CallSite site, ErrorCode code) {
    setCallSite(rt, site);
    try {
      try {
        raiseError(code);
      } catch (const RunError& e) {
        handleRaisedError(rt, e.code);
      }
      return true;
    } catch (const ProgramEnd&) {
      return false;
    }
  }

  std::string rowText(int r) {
    std::string row = machine.row(r);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  SimOs os;
  SimMachine machine;
  Runtime rt;
};

TEST_F(ErrorTrapTest, DisarmedTrapWritesTheFatalReport) {
  putText(rt.screen, "title");
  printLineEnd(rt.screen);
  EXPECT_FALSE(raiseAt(233, 53));
  // A new row even though the cursor stood at column 1.
  EXPECT_EQ(rowText(2), "");
  EXPECT_EQ(rowText(3), "Error 53 at pgm-ctr: 233");
  // The machine's cursor stands right after the report.
  EXPECT_EQ(machine.cursorRow(), 2);
  EXPECT_EQ(machine.cursorColumn(), 24);
  EXPECT_TRUE(machine.cursorShown());
}

TEST_F(ErrorTrapTest, ArmedTrapIsTakenOnceThenEveryErrorIsFatal) {
  setErrorTrap(rt, true);
  EXPECT_TRUE(raiseAt(287, 62));
  EXPECT_TRUE(rt.errors.handling);
  EXPECT_EQ(rt.errors.currentError, 62);
  EXPECT_EQ(rt.errors.errorSite, 287);
  // Arming again while handling only replaces the continuation.
  setErrorTrap(rt, true);
  EXPECT_FALSE(raiseAt(588, 71));
  EXPECT_EQ(rowText(2), "Error 71 at pgm-ctr: 588");
}

TEST_F(ErrorTrapTest, UntrappableErrorsReportTheEarlierSite) {
  setErrorTrap(rt, true);
  EXPECT_TRUE(raiseAt(287, 62));
  EXPECT_FALSE(raiseAt(588, 242));
  EXPECT_EQ(rowText(2), "Error 242 at pgm-ctr: 287");
}

TEST_F(ErrorTrapTest, UntrappableErrorBeforeAnyOtherHasNoSite) {
  setErrorTrap(rt, true);
  EXPECT_FALSE(raiseAt(306, 242));
  EXPECT_EQ(rowText(2), "Error 242");
}

TEST_F(ErrorTrapTest, DisarmingWhileHandlingReportsTheHandledError) {
  setErrorTrap(rt, true);
  EXPECT_TRUE(raiseAt(560, 61));
  try {
    setErrorTrap(rt, false);
    FAIL() << "the program went on";
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(rowText(2), "Error 61 at pgm-ctr: 560");
  EXPECT_FALSE(rt.errors.handling);
}

TEST_F(ErrorTrapTest, DisarmingWhileNotHandlingOnlyDisarms) {
  setErrorTrap(rt, true);
  setErrorTrap(rt, false);
  EXPECT_FALSE(raiseAt(159, 53));
  EXPECT_EQ(rowText(2), "Error 53 at pgm-ctr: 159");
}

TEST_F(ErrorTrapTest, RunUnderTrapReturnsAtTheContinuationWithHandlingOn) {
  int linesRead = 0;
  runUnderTrap(rt, [&] {
    for (;;) {
      setCallSite(rt, 287);
      if (++linesRead == 3) raiseError(62);
    }
  });
  EXPECT_EQ(linesRead, 3);
  EXPECT_TRUE(rt.errors.trapArmed);
  EXPECT_TRUE(rt.errors.handling);
  EXPECT_EQ(rt.errors.currentError, 62);
  EXPECT_EQ(rt.errors.errorSite, 287);
  // What follows the continuation runs in the handling state: fatal.
  EXPECT_FALSE(raiseAt(588, 71));
  EXPECT_EQ(rowText(2), "Error 71 at pgm-ctr: 588");
}

TEST_F(ErrorTrapTest, RunUnderTrapReportsAnUntrappableError) {
  try {
    runUnderTrap(rt, [&] {
      setCallSite(rt, 287);
      raiseError(err::kBadMemoryBookkeeping);
    });
    FAIL() << "the program went on";
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(rowText(2), "Error 242");
}

}  // namespace
}  // namespace htm2txt
