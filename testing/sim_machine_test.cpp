/*
 * Checks the simulated PC itself: cell addressing by mode and page, the reset done by a mode
 * change, the log of cursor visibility, the key queue and the counters. Each test builds its own
 * SimMachine, so no keys, counts or logs carry over. Cells are addressed from 1, whereas cursor
 * positions count from 0.
 */
#include "testing/sim_machine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace htm2txt {
namespace {

TEST(SimMachineTest, RowsShowTheCellsOfTheActivePage) {
  const struct {
    uint8_t mode, page;
    // Written out by hand rather than taken from the simulator, so a wrong page or row size shows
    // up: 40 columns of two bytes make 80 per row, and page 3 starts at 3 * 2048.
    size_t rowTwoOffset;  // where row 2, column 1 lies in screen memory
  } cases[] = {{3, 0, 160}, {3, 1, 4096 + 160}, {1, 0, 80}, {1, 3, 3 * 2048 + 80}};
  for (const auto& c : cases) {
    SimMachine sim(c.mode);
    sim.setActivePage(c.page);
    sim.screenMemory()[c.rowTwoOffset] = 'A';
    sim.screenMemory()[c.rowTwoOffset + 1] = 0x1f;
    // Fills the last two cells of the bottom row, the far edge of the page.
    sim.writeAt(25, sim.width() - 1, "yz");
    const std::string name = "mode " + std::to_string(c.mode) + " page " + std::to_string(c.page);
    EXPECT_EQ(sim.row(2), "A" + std::string(sim.width() - 1, ' ')) << name;
    EXPECT_EQ(sim.attributeAt(2, 1), 0x1f) << name;
    EXPECT_EQ(sim.row(25), std::string(sim.width() - 2, ' ') + "yz") << name;
    EXPECT_EQ(sim.rows().size(), 25u) << name;
    EXPECT_EQ(sim.videoState().page, c.page) << name;
  }
}

TEST(SimMachineTest, SettingTheModeBlanksTheScreenAndHomesTheCursor) {
  SimMachine sim(3, 10, 20);
  sim.writeAt(1, 1, "old text", 0x1f);
  sim.setCursorShape({6 | kCursorHiddenBit, 7});
  sim.setVideoMode(7);
  EXPECT_EQ(sim.modesSet(), std::vector<uint8_t>{7});
  EXPECT_EQ(sim.row(1), std::string(80, ' '));
  EXPECT_EQ(sim.attributeAt(1, 1), 7);
  EXPECT_EQ(sim.cursorRow(), 0);
  EXPECT_EQ(sim.cursorColumn(), 0);
  EXPECT_EQ(sim.cursorShape().startLine, 11);
  EXPECT_EQ(sim.cursorShape().endLine, 12);
  // False comes from hiding the cursor above, true from the mode change showing it again.
  EXPECT_EQ(sim.visibilityChanges(), (std::vector<bool>{false, true}));
}

TEST(SimMachineTest, RecordsVisibilityChangesOnly) {
  SimMachine sim;
  sim.setCursorShape({0, 7});
  // Bit 0x20 hides the cursor. The next shape, 0x2b, has it too, so it adds no entry; nor did the
  // first shape, which left the cursor visible.
  sim.setCursorShape({0x26, 7});
  sim.setCursorShape({0x2b, 12});
  sim.setCursorShape({6, 7});
  EXPECT_EQ(sim.visibilityChanges(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(sim.cursorShown());
}

TEST(SimMachineTest, KeysComeInTheOrderQueued) {
  SimMachine sim;
  EXPECT_FALSE(sim.keyWaiting());
  sim.typeKeys("a\r");
  // A key without a character: code 0, told apart by its scan code alone.
  sim.pressKey({0, 0x4b});
  EXPECT_EQ(sim.keysLeft(), 3u);
  const KeyStroke expected[] = {{'a', 0}, {13, 0}, {0, 0x4b}};
  for (const KeyStroke& key : expected) {
    ASSERT_TRUE(sim.keyWaiting());
    const KeyStroke got = sim.readKey();
    EXPECT_EQ(got.charCode, key.charCode);
    EXPECT_EQ(got.scanCode, key.scanCode);
  }
  EXPECT_FALSE(sim.keyWaiting());
}

TEST(SimMachineTest, WaitingForAnUnqueuedKeyFailsTheTest) {
  SimMachine sim;
  KeyStroke key;
  // The macro expects exactly this failure and absorbs it, so the test passes; the assignment
  // still happens, which lets the fallback key be checked.
  EXPECT_NONFATAL_FAILURE(key = sim.readKey(), "did not queue");
  EXPECT_EQ(key.charCode, 13);
}

TEST(SimMachineTest, CountsCursorMovesAndScreenWrites) {
  SimMachine sim;
  // The last cell of an 80-column screen, still accepted without a fault.
  sim.setCursorPosition(0, 24, 79);
  sim.screenWritten();
  sim.screenWritten();
  EXPECT_EQ(sim.cursorMoves(), 1);
  EXPECT_EQ(sim.screenWrites(), 2);
  EXPECT_EQ(sim.cursorRow(), 24);
  EXPECT_EQ(sim.cursorColumn(), 79);
}

}  // namespace
}  // namespace htm2txt
