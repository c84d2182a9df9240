// Fuzz target: the HTML file as the conversion reads and strips it.
//
// The input bytes are the HTML file. They go through openFile, readLine and
// stripLine on the simulated platform, line by line, and then through the
// whole conversion pass; every line read, every stripped line, the in-tag
// flag after each line, the error that ends the reading and the text file
// written are checked against the small model below, which states the byte
// rules on its own:
//   - a line ends at CR LF, at CR alone and at the end of the data; a LF
//     alone is an ordinary byte; a 1Ah ends the line before it and all
//     reading after it;
//   - a line longer than 32,750 bytes is error 15; the end is error 62;
//   - "<" opens a tag and ">" closes it, both dropped; bytes inside a tag
//     are dropped; whether the scan is inside a tag carries across lines.
// The pass is also run both ways, line by line and many lines at once (in
// every form of the scan of whole blocks that the processor runs: each
// vector target and the portable form), with a disk that fills and a bad
// spot in the file placed by the input's last bytes: the two must leave
// the same text file, report and variables.
// The same input is also read with the text storage crowded to its limit
// of values, which makes the stripper take its exact byte-by-byte scan.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pc_codes.h"
#include "base/run_error.h"
#include "base/text.h"
#include "converter/conversion_pass.h"
#include "converter/program_state.h"
#include "converter/tag_stripper.h"
#include "converter/whole_blocks.h"
#include "files/file_table.h"
#include "files/line_io.h"
#include "runtime/runtime.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

constexpr size_t kLongestLine = 32750;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "line reader fuzz: %s\n", what);
  std::abort();
}

struct ModelLine {
  std::string read;      // the line as the reader gives it
  std::string stripped;  // what the stripper keeps of it
  bool inTagAfter;       // the in-tag flag after stripping it
};

struct Model {
  std::vector<ModelLine> lines;
  ErrorCode endError = err::kInputPastEnd;
};

Model modelOf(std::string_view data) {
  Model model;
  bool inTag = false;
  size_t pos = 0;
  for (;;) {
    std::string line;
    bool ended = false;
    while (pos < data.size()) {
      const auto byte = static_cast<uint8_t>(data[pos]);
      if (byte == kEndOfFileMark) break;  // left unread: stops everything
      ++pos;
      if (byte == kCarriageReturn) {
        if (pos < data.size() && static_cast<uint8_t>(data[pos]) == kLineFeed) ++pos;
        ended = true;
        break;
      }
      line.push_back(static_cast<char>(byte));
    }
    if (!ended && line.empty()) return model;
    if (line.size() > kLongestLine) {
      model.endError = err::kTextTooLong;
      return model;
    }
    std::string kept;
    for (const char c : line) {
      if (c == '<') {
        inTag = true;
      } else if (c == '>') {
        inTag = false;
      } else if (!inTag) {
        kept.push_back(c);
      }
    }
    model.lines.push_back({std::move(line), std::move(kept), inTag});
  }
}

std::string asString(const Text& text) { return std::string(text.view()); }

// One machine for every run: making its screen memory anew for each input
// would cost more than the input. No check here looks at the screen.
SimMachine& sharedMachine() {
  static SimMachine* machine = new SimMachine;
  return *machine;
}

// Reads the file PAGE.HTM of rt's platform as file 1 to its end, strips
// each line, and checks every step against the model.
void readAndStrip(Runtime& rt, const Model& model) {
  openFile(rt.files, 1, constantText(rt.texts, "page.htm"), kModeInput, 128);
  {
    ProgramState s;
    size_t lineNumber = 0;
    ErrorCode endError = 0;
    for (;;) {
      try {
        Text line = readLine(rt.files, 1);
        assignText(s.lineText, std::move(line));
      } catch (const RunError& e) {
        endError = e.code;
        break;
      }
      check(lineNumber < model.lines.size(), "more lines than the model has");
      const ModelLine& expected = model.lines[lineNumber];
      check(asString(s.lineText) == expected.read, "line read differs");
      stripLine(rt, s);
      check(asString(s.outText) == expected.stripped, "stripped line differs");
      check(s.inTag == (expected.inTagAfter ? 1.0f : 0.0f), "in-tag flag differs");
      assignText(s.outText, Text());
      ++lineNumber;
    }
    check(lineNumber == model.lines.size(), "fewer lines than the model has");
    check(endError == model.endError, "reading ended with another error");
    if (endError == err::kInputPastEnd) {
      // Once at the end, always at the end (a 1Ah is never read past).
      bool again = false;
      try {
        (void)readLine(rt.files, 1);
      } catch (const RunError& e) {
        again = e.code == err::kInputPastEnd;
      }
      check(again, "a read after the end did not raise 62");
    }
  }
  closeAllFiles(rt.files);
}

// The whole conversion pass over the same file: the text file holds every
// stripped line with CR LF, and the pass ends normally only at the end of
// the input.
void convert(std::string_view data, const Model& model) {
  SimOs os;
  SimMachine& machine = sharedMachine();
  os.addFile("PAGE.HTM", std::string(data));
  bool returned = false;
  {
    Runtime rt(os, machine);
    startConsole(rt.screen, machine);
    ProgramState s;
    assignText(s.enteredName, constantText(rt.texts, "page"));
    try {
      runConversionPass(rt, s);
      returned = true;
    } catch (const ProgramEnd&) {
    }
    check(rt.files.first == nullptr, "a file stayed open after the pass");
  }
  std::string expected;
  for (const ModelLine& line : model.lines) expected += line.stripped + "\r\n";
  check(os.contents("PAGE.TXT") == expected, "text file differs");
  check(returned == (model.endError == err::kInputPastEnd), "pass ended the wrong way");
  check(os.openHandles() == 0, "a handle stayed open");
}

// What a run of the pass leaves: the screen, the text file, the variables.
struct PassOutcome {
  std::string screen;
  std::string text;
  std::string lineText, ch, outText;
  float inTag = 0;
  bool operator==(const PassOutcome&) const = default;
};

PassOutcome runPass(std::string_view data, std::optional<uint64_t> diskBytesLeft,
                    std::optional<uint64_t> badByte, LineConversion conversion) {
  SimOs os;
  os.addFile("PAGE.HTM", std::string(data));
  FaultyOs faulty(os);
  faulty.diskBytesLeft = diskBytesLeft;
  faulty.badByte = badByte;
  SimMachine machine;
  PassOutcome outcome;
  {
    Runtime rt(faulty, machine);
    startConsole(rt.screen, machine);
    ProgramState s;
    assignText(s.enteredName, constantText(rt.texts, "page"));
    try {
      try {
        runConversionPass(rt, s, conversion);
      } catch (const RunError& e) {
        handleRaisedError(rt, e.code);  // an error before the trap: the fatal report
      }
    } catch (const ProgramEnd&) {
    }
    outcome.lineText = s.lineText.view();
    outcome.ch = s.ch.view();
    outcome.outText = s.outText.view();
    outcome.inTag = s.inTag;
  }
  for (int r = 1; r <= 25; ++r) outcome.screen += machine.row(r);
  if (os.exists("PAGE.TXT")) outcome.text = os.contents("PAGE.TXT");
  return outcome;
}

void compareConversions(std::string_view data) {
  // The last four bytes choose the faults: where the disk fills, counted
  // in the text file, and where the bad spot lies in the HTML file.
  std::optional<uint64_t> diskBytesLeft;
  std::optional<uint64_t> badByte;
  if (data.size() >= 4) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(data[data.size() - 1 - i]); };
    const uint64_t room = at(0) | at(1) << 8;
    const uint64_t spot = at(2) | at(3) << 8;
    if ((room & 1) != 0) diskBytesLeft = room >> 1;
    if ((spot & 1) != 0) badByte = (spot >> 1) * 3;
  }
  const PassOutcome exact = runPass(data, diskBytesLeft, badByte, LineConversion::exact);
  // Many lines at once in every form of the scan of whole blocks that the
  // processor runs.
  for (const VectorTarget& target : vectorTargets()) {
    if (!target.runsHere()) continue;
    chooseVectorTarget(&target);
    const PassOutcome bulk =
        runPass(data, diskBytesLeft, badByte, LineConversion::bulkWherePossible);
    check(bulk.text == exact.text, "the two ways wrote different text files");
    check(bulk.screen == exact.screen, "the two ways ended with different screens");
    check(bulk == exact, "the two ways left different variables");
  }
  chooseVectorTarget(nullptr);
}

// A run-time frame whose text storage holds so many values that the
// stripper never has room for its scan by runs. Kept for the whole fuzzing
// run: making thirty thousand values for every input would cost more than
// the input itself.
struct CrowdedFrame {
  // Live besides the fillers while a line is stripped: the file record,
  // lineText and ch; outText grows from empty. The exact scan needs one
  // value more than that at a time, and the join of outText one more.
  static constexpr size_t kFillers = TextStorage::kMaxValues - 6;

  CrowdedFrame() : rt(os, sharedMachine()) {
    fillers.reserve(kFillers);
    for (size_t i = 0; i < kFillers; ++i) fillers.push_back(constantText(rt.texts, "f"));
  }

  SimOs os;
  Runtime rt;
  std::vector<Text> fillers;
};

}  // namespace
}  // namespace htm2txt

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace htm2txt;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const Model model = modelOf(data);

  {
    SimOs os;
    os.addFile("PAGE.HTM", std::string(data));
    Runtime rt(os, sharedMachine());
    readAndStrip(rt, model);
    check(rt.texts.liveValues() == 0 && rt.texts.bytesInUse() == 0, "text storage not given back");
  }

  convert(data, model);
  compareConversions(data);

  static CrowdedFrame* crowded = new CrowdedFrame;
  crowded->os.addFile("PAGE.HTM", std::string(data));
  crowded->os.clearRequests();
  const size_t values = crowded->rt.texts.liveValues();
  const size_t bytesInUse = crowded->rt.texts.bytesInUse();
  readAndStrip(crowded->rt, model);
  check(crowded->rt.texts.liveValues() == values && crowded->rt.texts.bytesInUse() == bytesInUse,
        "text storage not given back (crowded)");
  return 0;
}
