#include "converter/conversion_pass.h"

#include <memory>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "converter/program_state.h"
#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

const std::string CRLF = "\r\n";

class ConversionPassTest : public ::testing::Test {
 protected:
  // Runs the pass for a typed name over os (or a wrapper of it). Gives true
  // when the pass returned (the input was converted to its end), false when
  // the program ended with the fatal report.
  bool convert(const std::string& typed, OsServices* through = nullptr) {
    Runtime rt(through ? *through : os, *machine);
    startConsole(rt.screen, *machine);
    ProgramState state;
    assignText(state.enteredName, Text::fromBytes(rt.texts, typed));
    try {
      try {
        runConversionPass(rt, state);
        closedAll = rt.files.first == nullptr;
        return true;
      } catch (const RunError& e) {
        handleRaisedError(rt, e.code);
        ADD_FAILURE() << "trap taken outside the pass";
        return false;
      }
    } catch (const ProgramEnd&) {
      closedAll = rt.files.first == nullptr;
      return false;
    }
  }

  // The fatal report, if the screen shows one.
  std::string report() const {
    for (int r = 1; r <= 25; ++r) {
      std::string row = machine->row(r);
      if (row.rfind("Error", 0) == 0) return row.substr(0, row.find_last_not_of(' ') + 1);
    }
    return "";
  }

  SimOs os;
  std::unique_ptr<SimMachine> machine = std::make_unique<SimMachine>();
  bool closedAll = false;
};

TEST_F(ConversionPassTest, EachInputLineGivesOneOutputLine) {
  struct {
    const char* name;
    std::string html;
    std::string text;
  } cases[] = {
      {"empty file", "", ""},
      {"three lines", "<p>one</p>\r\n<br>\r\nthree<", "one" + CRLF + CRLF + "three" + CRLF},
      {"last line without line end", "a\r\nb", "a" + CRLF + "b" + CRLF},
      {"LF only is one line", "a\nb<i>\n</i>c\n", "a\nb\nc\n" + CRLF},
      {"CR alone", "a\rb\r", "a" + CRLF + "b" + CRLF},
      {"end-of-file mark mid-line",
       "ab\r\ncd\x1a"
       "ef\r\n",
       "ab" + CRLF + "cd" + CRLF},
      {"tag across lines", "x<a\r\nhref=y>z\r\n", "x" + CRLF + "z" + CRLF},
  };
  for (const auto& c : cases) {
    os.addFile("PAGE.HTM", c.html);
    EXPECT_TRUE(convert("page")) << c.name << ": " << report();
    EXPECT_EQ(os.contents("PAGE.TXT"), c.text) << c.name;
    EXPECT_EQ(os.contents("PAGE.HTM"), c.html) << c.name;
    EXPECT_TRUE(closedAll) << c.name;
    EXPECT_EQ(os.openHandles(), 0u) << c.name;
  }
}

TEST_F(ConversionPassTest, OpenErrorsAreFatalAndTouchNoTextFile) {
  struct {
    const char* name;
    std::string typed;
    std::string report;
  } cases[] = {
      {"missing HTML file", "gone", "Error 53 at pgm-ctr: 233"},
      {"wildcard in the name", "pa*", "Error 64 at pgm-ctr: 233"},
      {"screen device", "SCRN:", "Error 54 at pgm-ctr: 233"},
      {"keyboard as input, then as output", "kybd:", "Error 54 at pgm-ctr: 268"},
      {"missing directory", "nodir\\page", "Error 76 at pgm-ctr: 233"},
  };
  for (const auto& c : cases) {
    machine = std::make_unique<SimMachine>();
    EXPECT_FALSE(convert(c.typed)) << c.name;
    EXPECT_EQ(report(), c.report) << c.name;
    EXPECT_TRUE(closedAll) << c.name;
    EXPECT_EQ(os.names(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(ConversionPassTest, TypedExtensionIsKeptAndUpperCased) {
  os.addFile("PAGE.HTM.HTM", "x");
  EXPECT_TRUE(convert("page.htm"));
  EXPECT_EQ(os.contents("PAGE.HTM.TXT"), "x" + CRLF);
}

TEST_F(ConversionPassTest, ExistingTextFileIsOverwritten) {
  os.addFile("PAGE.HTM", "new");
  os.addFile("PAGE.TXT", "an old and longer text");
  EXPECT_TRUE(convert("page"));
  EXPECT_EQ(os.contents("PAGE.TXT"), "new" + CRLF);
}

TEST_F(ConversionPassTest, ReadOnlyTextFileIsFatalAtTheSecondOpen) {
  os.addFile("PAGE.HTM", "x");
  os.addFile("PAGE.TXT", "keep", /*readOnly=*/true);
  EXPECT_FALSE(convert("page"));
  EXPECT_EQ(report(), "Error 75 at pgm-ctr: 268");
  EXPECT_EQ(os.contents("PAGE.TXT"), "keep");
  EXPECT_TRUE(closedAll);
}

// Both names cut at 255 bytes are the same name: the HTML file must not be
// emptied by the output open.
TEST_F(ConversionPassTest, OutputThatIsTheInputIsRefused) {
  const std::string typed(255, 'a');
  const std::string stored(255, 'A');
  os.addFile(stored, "<p>precious</p>");
  EXPECT_FALSE(convert(typed));
  EXPECT_EQ(report(), "Error 75 at pgm-ctr: 268");
  EXPECT_EQ(os.contents(stored), "<p>precious</p>");
}

// A line longer than the longest text ends the conversion; what was written
// stays, and the error is reported instead of the closing screen.
TEST_F(ConversionPassTest, OverLongLineIsReportedAfterTheLinesBefore) {
  os.addFile("PAGE.HTM", "first\r\n" + std::string(32751, 'x') + "\r\nlast\r\n");
  EXPECT_FALSE(convert("page"));
  EXPECT_EQ(report(), "Error 15 at pgm-ctr: 287");
  EXPECT_EQ(os.contents("PAGE.TXT"), "first" + CRLF);
  EXPECT_TRUE(closedAll);
}

TEST_F(ConversionPassTest, FullDiskIsReportedWithEveryByteThatFit) {
  struct {
    const char* name;
    uint64_t room;
    std::string kept;
    CallSite site;
  } cases[] = {
      {"at the first write", 0, "", 560},
      {"mid-line", 6, "one\r\nt", 560},
      {"at a line end", 9, "one\r\ntwo\r", 564},
  };
  for (const auto& c : cases) {
    machine = std::make_unique<SimMachine>();
    SimOs fresh;
    fresh.addFile("PAGE.HTM", "one\r\ntwo\r\nthree\r\n");
    FaultyOs faulty(fresh);
    faulty.diskBytesLeft = c.room;
    EXPECT_FALSE(convert("page", &faulty)) << c.name;
    EXPECT_EQ(report(), "Error 61 at pgm-ctr: " + std::to_string(c.site)) << c.name;
    EXPECT_EQ(fresh.contents("PAGE.TXT"), c.kept) << c.name;
    EXPECT_EQ(fresh.openHandles(), 0u) << c.name;
  }
}

// A write that fails outright, not cut short by a full disk, is reported
// as what the failure maps to: an input/output error (EIO, a write fault)
// is a media error, 72, not a full disk. The whole-lines path hands the
// buffered lines over in requests of up to 128 KB; those fail here, the
// line at a time requests do not.
TEST_F(ConversionPassTest, AWholeBlockWriteThatFailsIsReportedAsItsError) {
  std::string page, text;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(60, 'x');
    page += "<p>" + line + "</p>\r\n";
    text += line + CRLF;
  }
  struct {
    const char* name;
    SystemStatus failure;
    std::string report;
  } cases[] = {
      {"write fault", SystemStatus::deviceFailure(10), "Error 72 at pgm-ctr: 560"},
      {"drive not ready", SystemStatus::failure(21), "Error 71 at pgm-ctr: 560"},
  };
  for (const auto& c : cases) {
    machine = std::make_unique<SimMachine>();
    SimOs fresh;
    fresh.addFile("PAGE.HTM", page);
    FaultyOs faulty(fresh);
    faulty.writeFailure = c.failure;
    faulty.writeFailureFrom = 4096;
    EXPECT_FALSE(convert("page", &faulty)) << c.name;
    EXPECT_EQ(report(), c.report) << c.name;
    // Nothing of the failed request reached the file, nothing after it.
    const std::string kept = fresh.contents("PAGE.TXT");
    EXPECT_EQ(kept, text.substr(0, kept.size())) << c.name;
    EXPECT_LT(kept.size(), text.size()) << c.name;
    EXPECT_EQ(fresh.openHandles(), 0u) << c.name;
  }
}

// Another run that has the text file open for writing (a page whose name
// differs only in letter case writes the same text file) keeps this run
// from it: the open reports a file in use by another program, and the file
// is as that run left it. Once that run has closed it, it is written.
TEST_F(ConversionPassTest, ATextFileThatAnotherRunWritesIsInUse) {
  os.addFile("TWIN.HTM", "<b>second</b>\r\n");
  os.addFile("TWIN.TXT", "first run, half");
  SimOtherProgram firstRun(os);
  uint16_t held = 0;
  ASSERT_TRUE(firstRun.openHandle("TWIN.TXT", kAccessWriteOnly, held).ok());
  EXPECT_FALSE(convert("twin"));
  EXPECT_EQ(report(), "Error 70 at pgm-ctr: 268");
  EXPECT_EQ(os.contents("TWIN.TXT"), "first run, half");
  EXPECT_TRUE(closedAll);
  EXPECT_EQ(os.openHandles(), 1u) << "only the other run's handle is left";

  ASSERT_TRUE(firstRun.closeHandle(held).ok());
  machine = std::make_unique<SimMachine>();
  EXPECT_TRUE(convert("TWIN")) << report();
  EXPECT_EQ(os.contents("TWIN.TXT"), "second" + CRLF);
}

TEST_F(ConversionPassTest, ReadFailureMidFileIsReported) {
  os.addFile("PAGE.HTM", std::string(200, 'a') + "\r\n" + std::string(200, 'b'));
  FaultyOs faulty(os);
  faulty.badByte = 256;  // in the second line
  EXPECT_FALSE(convert("page", &faulty));
  EXPECT_EQ(report(), "Error 72 at pgm-ctr: 287");
  EXPECT_EQ(os.contents("PAGE.TXT"), std::string(200, 'a') + CRLF);
}

TEST_F(ConversionPassTest, FailingCloseInTheClosingStepIsFatal) {
  os.addFile("PAGE.HTM", "x\r\n");
  FaultyOs faulty(os);
  faulty.closeFailure = SystemStatus::failure(21);  // drive not ready
  EXPECT_FALSE(convert("page", &faulty));
  EXPECT_EQ(report(), "Error 71 at pgm-ctr: 588");
  EXPECT_EQ(os.contents("PAGE.TXT"), "x" + CRLF);
}

// What a run of the pass leaves: the report, NAME.txt and the variables.
struct PassOutcome {
  std::string report;
  std::string text;
  std::string lineText, ch, outText;
  float inTag = 0;
  bool operator==(const PassOutcome&) const = default;
};

struct PassFaults {
  std::optional<uint64_t> diskBytesLeft;
  std::optional<uint64_t> badByte;
};

PassOutcome runPass(const std::string& input, const PassFaults& faults, LineConversion conversion) {
  SimOs os;
  os.addFile("PAGE.HTM", input);
  FaultyOs faulty(os);
  faulty.diskBytesLeft = faults.diskBytesLeft;
  faulty.badByte = faults.badByte;
  SimMachine machine;
  PassOutcome outcome;
  {
    Runtime rt(faulty, machine);
    startConsole(rt.screen, machine);
    ProgramState state;
    assignText(state.enteredName, Text::fromBytes(rt.texts, "page"));
    try {
      try {
        runConversionPass(rt, state, conversion);
      } catch (const RunError& e) {
        handleRaisedError(rt, e.code);  // an error before the trap: the fatal report
      }
    } catch (const ProgramEnd&) {
    }
    outcome.lineText = state.lineText.view();
    outcome.ch = state.ch.view();
    outcome.outText = state.outText.view();
    outcome.inTag = state.inTag;
  }
  for (int r = 1; r <= 25; ++r) {
    const std::string row = machine.row(r);
    if (row.rfind("Error", 0) == 0) outcome.report = row.substr(0, row.find_last_not_of(' ') + 1);
  }
  if (os.exists("PAGE.TXT")) outcome.text = os.contents("PAGE.TXT");
  return outcome;
}

// Input of many kinds of line: short and long, empty, tags open across
// lines, CR alone, LF alone, now and then a 1Ah or a line over 32,750
// bytes; up to largest bytes.
std::string randomInput(std::mt19937& random, size_t largest) {
  const std::string pieces[] = {"<b>",  "<a href=x>", "text ", "&amp;", ">",  "<",          "\r\n",
                                "\r\n", "\r\n",       "\r",    "\n",    "  ", "<!-- c -->", "\xe9"};
  std::string input;
  const size_t size = std::uniform_int_distribution<size_t>(0, largest)(random);
  std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<size_t> rare(0, largest / 40);
  while (input.size() < size) {
    const size_t r = rare(random);
    if (r == 0) {
      input += '\x1a';
    } else if (r == 1) {
      input += std::string(32751, 'L') + "\r\n";
    } else if (r < 20) {
      input += std::string(std::uniform_int_distribution<size_t>(100, 32750)(random), 'w') + "\r\n";
    } else {
      input += pieces[piece(random)];
    }
  }
  return input;
}

TEST(ConversionPathsTest, BulkAndExactLeaveTheSameBytesReportsAndVariables) {
  std::mt19937 random(1234);
  for (int round = 0; round < 160; ++round) {
    // Now and then an input over several of the blocks it is read in.
    const std::string input = randomInput(random, round % 8 == 0 ? 600000 : 80000);
    const PassOutcome whole = runPass(input, {}, LineConversion::exact);
    std::uniform_int_distribution<uint64_t> outputByte(0, whole.text.size() + 2);
    std::uniform_int_distribution<uint64_t> inputByte(0, input.size() + 2);
    const PassFaults faults[] = {
        {},
        {outputByte(random), std::nullopt},
        {outputByte(random), std::nullopt},
        {std::nullopt, inputByte(random)},
        {outputByte(random), inputByte(random)},
    };
    for (const PassFaults& f : faults) {
      const PassOutcome exact =
          f.diskBytesLeft || f.badByte ? runPass(input, f, LineConversion::exact) : whole;
      const PassOutcome bulk = runPass(input, f, LineConversion::bulkWherePossible);
      EXPECT_EQ(bulk.report, exact.report) << "round " << round;
      EXPECT_TRUE(bulk.text == exact.text) << "round " << round;
      EXPECT_EQ(bulk.lineText.size(), exact.lineText.size()) << "round " << round;
      EXPECT_TRUE(bulk == exact) << "round " << round << " disk " << f.diskBytesLeft.value_or(-1)
                                 << " bad " << f.badByte.value_or(-1);
      if (!(bulk == exact)) return;
    }
  }
}

TEST(ConversionPathsTest, AFullDiskIsReportedAtTheRequestThatMetIt) {
  // Lines of text, an empty line, and a line that is all tag: the disk
  // fills at every byte of the output in turn.
  const std::string input = "one<b>two</b>\r\n\r\n<p>\r\nfour\r\n";
  const std::string output = "onetwo\r\n\r\n\r\nfour\r\n";
  for (uint64_t room = 0; room <= output.size(); ++room) {
    const PassOutcome exact = runPass(input, {room, std::nullopt}, LineConversion::exact);
    const PassOutcome bulk =
        runPass(input, {room, std::nullopt}, LineConversion::bulkWherePossible);
    EXPECT_EQ(exact.text, output.substr(0, room)) << room;
    EXPECT_TRUE(bulk == exact) << room << ": " << bulk.report << " against " << exact.report;
  }
}

}  // namespace
}  // namespace htm2txt
