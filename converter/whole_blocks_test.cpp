#include "converter/whole_blocks.h"

#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/tag_stripper.h"

namespace htm2txt {
namespace {

// What converting the whole lines of a buffer one by one gives: the lines
// that end at a CR with a byte after it, until one holds a 1Ah or is too
// long, each stripped by stripRuns and ended with CR LF.
struct LinesModel {
  std::string out;
  size_t taken = 0;
  bool inTag = false;
  WholeLines::Stop stop = WholeLines::Stop::moreInput;
  std::optional<size_t> lastLine, lastLineEnd, lastByte;
};

LinesModel linesOneByOne(const std::string& input, bool inTag, size_t longest) {
  LinesModel model;
  model.inTag = inTag;
  size_t pos = 0;
  for (;;) {
    const size_t cr = input.find('\r', pos);
    const size_t mark = input.find('\x1a', pos);
    if (mark < cr && mark < input.size()) {
      model.stop = WholeLines::Stop::endMark;
      break;
    }
    if (cr == std::string::npos || cr + 1 >= input.size()) {
      model.stop =
          input.size() - pos > longest ? WholeLines::Stop::longLine : WholeLines::Stop::moreInput;
      break;
    }
    if (cr - pos > longest) {
      model.stop = WholeLines::Stop::longLine;
      break;
    }
    std::vector<uint8_t> kept(cr - pos);
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const size_t count = stripRuns({bytes + pos, cr - pos}, model.inTag, kept.data());
    model.out.append(reinterpret_cast<const char*>(kept.data()), count);
    model.out += "\r\n";
    model.lastLine = pos;
    model.lastLineEnd = cr;
    if (cr > pos) model.lastByte = cr - 1;
    pos = cr + 1;
    if (input[pos] == '\n') ++pos;
    model.taken = pos;
  }
  return model;
}

// The bytes with their line ends and 1Ah made visible.
std::string shown(const std::string& bytes) {
  std::string visible;
  for (const char c : bytes) {
    visible += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\x1a' ? "^Z" : std::string(1, c);
  }
  return visible;
}

// Runs check once for each form of the scan of whole blocks that this
// machine runs: every vector target built in that the processor has, and
// the portable form; the name says which.
void forEachBlockScan(const std::function<void(const std::string& name)>& check) {
  for (const VectorTarget& target : vectorTargets()) {
    if (!target.runsHere()) continue;
    chooseVectorTarget(&target);
    check(target.name);
  }
  chooseVectorTarget(nullptr);
}

// By default the first form the processor runs is chosen; HTM2TXT_VECTOR
// chooses any other it runs, the portable form among them, which every
// machine runs and which comes last.
TEST(WholeLinesTest, TheFormOfTheScanIsChosen) {
  const std::span<const VectorTarget> targets = vectorTargets();
  ASSERT_FALSE(targets.empty());
  const VectorTarget& portable = targets.back();
  EXPECT_STREQ(portable.name, "portable");
  EXPECT_TRUE(portable.runsHere());
  EXPECT_EQ(portable.strip, &stripBlocksPortably);

  chooseVectorTarget(nullptr);
  const VectorTarget* first = nullptr;
  for (const VectorTarget& target : targets) {
    if (target.runsHere() && first == nullptr) first = &target;
    EXPECT_EQ(vectorTargetNamed(target.name), target.runsHere() ? &target : nullptr) << target.name;
  }
  EXPECT_EQ(&chosenVectorTarget(), first);
  EXPECT_EQ(vectorTargetNamed(nullptr), nullptr);
  EXPECT_EQ(vectorTargetNamed("widest"), nullptr);

  chooseVectorTarget(vectorTargetNamed("portable"));
  EXPECT_EQ(&chosenVectorTarget(), &portable);
  chooseVectorTarget(nullptr);
  EXPECT_EQ(&chosenVectorTarget(), first);
}

// Inputs heavy in brackets, CRs, LFs and now and then a 1Ah, at every
// offset from the blocks the scan takes, with a short longest line now and
// then, against the lines one by one, in every form of the scan.
TEST(WholeLinesTest, TheLinesOfABufferAtOnceAsOneByOne) {
  forEachBlockScan([](const std::string& scan) {
    std::mt19937 random(11);
    // A CR alone, the last piece, sends a block of 64 the long way: half the
    // rounds go without it.
    const std::string pieces[] = {"<",
                                  ">",
                                  "\r\n",
                                  "\n",
                                  "a",
                                  "bcdefgh",
                                  "<b>",
                                  "</p>",
                                  "\r\n\r\n",
                                  " ",
                                  std::string(40, 'x'),
                                  "<!-- -->",
                                  "\xe9",
                                  "\r"};
    for (int round = 0; round < 3000; ++round) {
      std::string input(random() % 3, 'p');  // an offset from the buffer's start
      const size_t size = random() % (round % 10 == 0 ? 3000 : 300);
      const bool marks = round % 3 == 0;
      const size_t kinds = std::size(pieces) - (round % 2 == 0 ? 1 : 0);
      while (input.size() < size) {
        if (marks && random() % 200 == 0) {
          input += '\x1a';
        } else {
          input += pieces[random() % kinds];
        }
      }
      const size_t skip = input.size() > 2 ? random() % 3 : 0;
      const std::string text = input.substr(skip);
      const size_t longest = round % 4 == 0 ? 1 + random() % 120 : 32750;
      const bool inTagBefore = round % 2 == 1;

      const LinesModel model = linesOneByOne(text, inTagBefore, longest);
      std::vector<uint8_t> out(2 * text.size() + 64);
      bool inTag = inTagBefore;
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      const WholeLines got = stripWholeLines({bytes, text.size()}, inTag, out.data(), longest);
      const std::string label = scan + ", round " + std::to_string(round) + ", longest " +
                                std::to_string(longest) + ": " + shown(text);
      ASSERT_EQ(got.taken, model.taken) << label;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), got.written), model.out)
          << label;
      ASSERT_EQ(inTag, model.inTag) << label;
      ASSERT_EQ(got.stop, model.stop) << label;
      const auto offset = [&](const uint8_t* p) {
        return p == nullptr ? std::optional<size_t>() : std::optional<size_t>(p - bytes);
      };
      ASSERT_EQ(offset(got.lastLine), model.lastLine) << label;
      ASSERT_EQ(offset(got.lastLineEnd), model.lastLineEnd) << label;
      ASSERT_EQ(offset(got.lastByte), model.lastByte) << label;
    }
  });
}

// The places where a block of 64 bytes meets the next: a CR as its last
// byte with the LF first in the next, a CR alone there, a tag open across
// the edge, a 1Ah just after it, and the input ending right after the CR;
// in every form of the scan.
TEST(WholeLinesTest, LinesAcrossTheEdgesOfBlocks) {
  forEachBlockScan([](const std::string& scan) {
    const std::string a63(63, 'a');
    const struct {
      const char* name;
      std::string input;
      std::string out;
      size_t taken;
      WholeLines::Stop stop;
    } cases[] = {
        {"CR last, LF next", a63 + "\r\nb\r\n", a63 + "\r\nb\r\n", 68, WholeLines::Stop::moreInput},
        {"CR last, alone", a63 + "\rb\r\n", a63 + "\r\nb\r\n", 67, WholeLines::Stop::moreInput},
        {"LF last after CR", std::string(62, 'a') + "\r\n<b" + std::string(70, 'c') + ">d\r\n",
         std::string(62, 'a') + "\r\nd\r\n", 140, WholeLines::Stop::moreInput},
        {"tag across the edge", std::string(60, 'a') + "<bcdefgh>i\r\n",
         std::string(60, 'a') + "i\r\n", 72, WholeLines::Stop::moreInput},
        {"1Ah after the edge", a63 + "\r\n\x1a" + std::string(70, 'z'), a63 + "\r\n", 65,
         WholeLines::Stop::endMark},
        {"the input ends after the CR", std::string(64, 'a') + "\r", "", 0,
         WholeLines::Stop::moreInput},
        {"the input ends after the CR on the edge", a63 + "\r", "", 0, WholeLines::Stop::moreInput},
    };
    for (const auto& c : cases) {
      std::vector<uint8_t> out(2 * c.input.size() + 64);
      bool inTag = false;
      const WholeLines got =
          stripWholeLines({reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()}, inTag,
                          out.data(), 32750);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), got.written), c.out)
          << scan << ": " << c.name;
      EXPECT_EQ(got.taken, c.taken) << scan << ": " << c.name;
      EXPECT_EQ(got.stop, c.stop) << scan << ": " << c.name;
      EXPECT_FALSE(inTag) << scan << ": " << c.name;
    }
  });
}

}  // namespace
}  // namespace htm2txt
