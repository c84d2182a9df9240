#include "converter/tag_stripper.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/program_state.h"
#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

class TagStripperTest : public ::testing::Test {
 protected:
  TagStripperTest() : rt(os, machine) {}

  // Strips the lines in order, emptying outText after each as the
  // conversion pass does; gives the output lines.
  std::vector<std::string> strip(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      assignText(state.lineText, Text::fromBytes(rt.texts, line));
      stripLine(rt, state);
      out.emplace_back(state.outText.view());
      assignText(state.outText, Text());
    }
    return out;
  }

  SimOs os;
  SimMachine machine;
  Runtime rt;
  ProgramState state;
};

TEST_F(TagStripperTest, LinesAndTheirStrippedForms) {
  struct {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    float inTagAfter;
  } cases[] = {
      {{""}, {""}, 0},
      {{"<b>bold</b> text"}, {"bold text"}, 0},
      {{"a > b"}, {"a  b"}, 0},
      {{"x < y", "lost > kept"}, {"x ", " kept"}, 0},
      {{"<p", "class=x>Hello"}, {"", "Hello"}, 0},
      {{"<!-- a", "whole line", "end -->after"}, {"", "", "after"}, 0},
      {{"&amp; &nbsp;"}, {"&amp; &nbsp;"}, 0},
      {{"\t\f\xe9 <i>\x01\x7f</i>\xff"}, {"\t\f\xe9 \x01\x7f\xff"}, 0},
      {{"<<a>b>c"}, {"bc"}, 0},
      {{">>>"}, {""}, 0},
      {{"a<b", "<c", ""}, {"a", "", ""}, 1},
      {{std::string("a\0b<\0>", 6)}, {std::string("a\0b", 3)}, 0},
  };
  for (const auto& c : cases) {
    ProgramState fresh;
    std::swap(state, fresh);
    EXPECT_EQ(strip(c.lines), c.expected) << "first line '" << c.lines[0] << "'";
    EXPECT_EQ(state.inTag, c.inTagAfter) << "first line '" << c.lines[0] << "'";
  }
}

TEST_F(TagStripperTest, EmptyLineLeavesInTagAsItWas) {
  state.inTag = 1;
  EXPECT_EQ(strip({""}), std::vector<std::string>{""});
  EXPECT_EQ(state.inTag, 1);
}

TEST_F(TagStripperTest, LongestLineWithoutTagsIsCopiedWhole) {
  const std::string line(TextStorage::kMaxLength, 'q');
  EXPECT_EQ(strip({line}), std::vector<std::string>{line});
  EXPECT_EQ(state.ch.view(), "q");
}

// The byte-by-byte scan and the scan by runs give the same output, in-tag
// state and ch, line after line, on random bytes rich in "<" and ">".
TEST_F(TagStripperTest, BothScansAgree) {
  std::mt19937 random(7);
  const std::string alphabet = "<>< >ab\r\n\x1a\xe9";
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::string line(random() % 40, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    lines.push_back(line);
  }
  const std::vector<std::string> fast = strip(lines);
  const float fastInTag = state.inTag;

  // With so many values alive that the scan by runs cannot be sure of room
  // for its worst case, every line takes the exact scan.
  SimOs os2;
  SimMachine machine2;
  Runtime tight(os2, machine2);
  std::vector<Text> fillers;
  for (size_t i = 0; i < TextStorage::kMaxValues - 4; ++i) {
    fillers.push_back(constantText(tight.texts, "f"));
  }
  ProgramState exact;
  assignText(exact.ch, constantText(tight.texts, "z"));
  std::vector<std::string> slow;
  for (const std::string& line : lines) {
    assignText(exact.lineText, Text::fromBytes(tight.texts, line));
    if (!line.empty()) {
      ASSERT_FALSE(tight.texts.hasRoom(3, 0));
    }
    stripLine(tight, exact);
    slow.emplace_back(exact.outText.view());
    assignText(exact.outText, Text());
  }
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(fastInTag, exact.inTag);
}

// When string space runs out, the error comes from the operation that
// made the value, at its call site.
TEST_F(TagStripperTest, StorageErrorsReportTheirCallSites) {
  struct {
    const char* name;
    size_t budget;
    std::string line;
    ErrorCode code;
    CallSite site;
  } cases[] = {
      // lineText (12 bytes: 18) leaves room for nothing more.
      {"no room for the piece", 18, "0123456789ab", 7, 369},
      // lineText 18, piece 8, ch 8: the constant "<" finds no room.
      {"no room for the constant", 33, "0123456789ab", 7, 394},
      // Room for lineText, ch and a piece, and for outText until it holds
      // 8 bytes: joining the ninth needs 14 + 15 bytes at once.
      {"no room for the join", 54, "0123456789ab", 7, 499},
  };
  for (const auto& c : cases) {
    SimOs os2;
    SimMachine machine2;
    Runtime tight(os2, machine2, c.budget);
    ProgramState s;
    assignText(s.lineText, Text::fromBytes(tight.texts, c.line));
    try {
      stripLine(tight, s);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_EQ(tight.errors.currentSite, c.site) << c.name;
    }
  }
}

// The scan by runs may only stand in for the exact scan where the exact
// scan could not fail: with room for one value less than the exact scan
// needs, the error of the exact scan must come.
TEST_F(TagStripperTest, TheScanByRunsNeverHidesAnErrorOfTheExactScan) {
  const struct {
    const char* name;
    size_t freeValues;
    ErrorCode code;  // 0: the line is stripped
  } cases[] = {
      // ch, outText and the second byte's piece.
      {"room for what the exact scan needs", 3, 0},
      {"room for one value less", 2, err::kTooManyValues},
  };
  for (const auto& c : cases) {
    SimOs os2;
    SimMachine machine2;
    Runtime tight(os2, machine2);
    ProgramState s;
    assignText(s.lineText, Text::fromBytes(tight.texts, "ab"));
    std::vector<Text> fillers;
    while (tight.texts.liveValues() < TextStorage::kMaxValues - c.freeValues) {
      fillers.push_back(constantText(tight.texts, "f"));
    }
    try {
      stripLine(tight, s);
      EXPECT_EQ(c.code, 0) << c.name << ": no error";
      EXPECT_EQ(s.outText.view(), "ab") << c.name;
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_EQ(tight.errors.currentSite, 369) << c.name;
    }
  }
}

}  // namespace
}  // namespace htm2txt
