/*
 * Checks reading and writing lines against simulated files, devices, keyboard and screen. Io holds
 * a file table with the text storage and screen it works on, and turns a raised RunError into a
 * returned number, so a test can compare errors and go on after one. A test sets up the simulated
 * system, opens files by number, reads or writes, then compares the lines, the error, the recorded
 * system requests and the count of live text values. Clearing the requests after an open leaves
 * just those of the operations under test. The fault tests put a wrapper around the simulated
 * system that fails or cuts short its requests.
 */
#include "files/line_io.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_error.h"
#include "base/text.h"
#include "console/screen.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

using Requests = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string CRLF = {CR, LF};

// File operations on a table of files, each one line that gives the error it
// raised (0 for none).
class Io {
 public:
  // The budget covers the file records as well as the lines, so a test that limits it must leave
  // room for the record of the file it opens.
  explicit Io(OsServices& os, size_t textBudget = TextStorage::kUnlimited)
      : texts(textBudget), files(os, texts, screen) {}

  // Only a RunError becomes a number; another exception passes through and fails the test in the
  // framework.
  template <class Operation>
  ErrorCode attempt(Operation operation) {
    try {
      operation();
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  ErrorCode open(FileNumber number, std::string_view name, uint16_t mode) {
    // The name is a temporary that ends with this statement, so after the open its value no longer
    // counts as live. It is made inside attempt, so a storage error raised for it is returned as
    // well.
    return attempt([&] { openFile(files, number, Text::fromBytes(texts, name), mode, 128); });
  }

  // The next line, or the error that reading it raised.
  ErrorCode read(FileNumber number, std::string& line) {
    return attempt([&] {
      const Text text = readLine(files, number);
      // The bytes are copied because text ends with this block, which gives its value back before
      // a test counts the live ones. When readLine raises, line keeps what it held before.
      line.assign(text.view());
    });
  }

  // Every line up to the first error, and that error.
  Lines readAll(FileNumber number, ErrorCode& error) {
    Lines lines;
    // The loop has no way out but an error, so error is nonzero on return: 62 when the data simply
    // ended.
    std::string line;
    while ((error = read(number, line)) == 0) lines.push_back(line);
    return lines;
  }

  ErrorCode write(FileNumber number, std::string_view bytes) {
    return attempt([&] { writeText(files, number, Text::fromBytes(texts, bytes)); });
  }

  ErrorCode lineEnd(FileNumber number) {
    return attempt([&] { writeLineEnd(files, number); });
  }

  SimMachine machine;
  TextStorage texts;
  ScreenState screen;  // "SCRN:" writes here
  // Declared last because it is built from texts and screen: members are made in the order of
  // declaration and destroyed in reverse, so both outlive it.
  FileTable files;
};

class LineIoTest : public ::testing::Test {
 protected:
  // Opens IN.HTM holding bytes as file 1.
  void openInput(const std::string& bytes) {
    os.addFile("IN.HTM", bytes);
    // A failed ASSERT leaves this helper only; the test that called it runs on.
    ASSERT_EQ(io.open(1, "in.htm", kModeInput), 0);
  }

  void openOutput() { ASSERT_EQ(io.open(2, "out.txt", kModeOutput), 0); }

  SimOs os;
  // Must stay below os, which it is built on and which has to outlive it.
  Io io{os};
};

TEST_F(LineIoTest, LinesEndAtCrLfCrAloneTheEndAndTheMark) {
  // With its CR this line fills the 128 bytes the open reads, so the LF comes with the next read
  // and must still be taken as part of the line end.
  const std::string x127(127, 'x');
  const std::string a300(300, 'a');
  // The longest line allowed: 127 steps of 256 bytes make 32,512, and the last 238 bytes bring it
  // to 32,750.
  const std::string b32750(32750, 'b');
  // A line end closes a line but starts none: CR LF alone gives one empty line, not two. In CR CR
  // LF the first CR ends "a", and the second pairs with the LF to end an empty line.
  struct Case {
    const char* what;
    std::string input;
    Lines lines;
    ErrorCode end;
  } cases[] = {
      {"empty file", "", {}, err::kInputPastEnd},
      {"CR LF at the end", "a" + CRLF + "b" + CRLF, {"a", "b"}, err::kInputPastEnd},
      {"last line without CR", "a" + CRLF + "bc", {"a", "bc"}, err::kInputPastEnd},
      {"LF only", std::string{'a', LF, 'b', LF}, {{'a', LF, 'b', LF}}, err::kInputPastEnd},
      {"CR alone", std::string{'a', CR, 'b'}, {"a", "b"}, err::kInputPastEnd},
      {"CR CR LF", std::string{'a', CR, CR, LF, 'b'}, {"a", "", "b"}, err::kInputPastEnd},
      {"LF CR", std::string{'a', LF, CR, 'b'}, {{'a', LF}, "b"}, err::kInputPastEnd},
      {"only a line end", CRLF, {""}, err::kInputPastEnd},
      {"only a CR", std::string{CR}, {""}, err::kInputPastEnd},
      {"CR at byte 128, LF at byte 129", x127 + CRLF + "y", {x127, "y"}, err::kInputPastEnd},
      {"CR LF filling the first block",
       std::string(126, 'x') + CRLF + "y",
       {std::string(126, 'x'), "y"},
       err::kInputPastEnd},
      {"mark mid-line", "ab" + std::string{EOF_MARK} + "cd" + CRLF, {"ab"}, err::kInputPastEnd},
      {"mark after CR LF", "ab" + CRLF + EOF_MARK + "cd", {"ab"}, err::kInputPastEnd},
      {"mark first", std::string{EOF_MARK} + "ab", {}, err::kInputPastEnd},
      {"300 bytes", a300 + CRLF + "z", {a300, "z"}, err::kInputPastEnd},
      {"32,750 bytes", b32750 + CRLF + "z", {b32750, "z"}, err::kInputPastEnd},
      {"32,751 bytes", b32750 + "b" + CRLF, {}, err::kTextTooLong},
      {"40,000 bytes", std::string(40000, 'c'), {}, err::kTextTooLong},
  };
  for (const Case& c : cases) {
    // Each case has a system and a table of its own, so the live values counted below belong to
    // this case alone.
    SimOs sim;
    sim.addFile("IN.HTM", c.input);
    Io files(sim);
    ASSERT_EQ(files.open(1, "in.htm", kModeInput), 0) << c.what;
    ErrorCode end = 0;
    EXPECT_EQ(files.readAll(1, end), c.lines) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(files.texts.liveValues(), 1u) << c.what << ": only the record is left";
  }
}

TEST_F(LineIoTest, ALineTooLongFailsWhereItsValueOutgrowsTheLimit) {
  // The value grows 256 bytes at a time, so the error comes when the 128th
  // step would make it 32,768 bytes long; reading goes on from there.
  openInput(std::string(40000, 'c') + CRLF + "d");
  std::string line;
  EXPECT_EQ(io.read(1, line), err::kTextTooLong);
  // The part of the line gathered before the error has been given back; the one value left is the
  // file's record.
  EXPECT_EQ(io.texts.liveValues(), 1u);
  ASSERT_EQ(io.read(1, line), 0);
  // The failed read used up 32,768 bytes, so the next line is the remaining 7,232.
  EXPECT_EQ(line, std::string(40000 - 32768, 'c'));
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, "d");
}

TEST_F(LineIoTest, NothingAfterTheMarkIsEverRead) {
  openInput("ab" + CRLF + "c" + EOF_MARK + std::string(500, 'd') + CRLF);
  ErrorCode end = 0;
  EXPECT_EQ(io.readAll(1, end), (Lines{"ab", "c"}));
  EXPECT_EQ(end, err::kInputPastEnd);
  // The file has 508 bytes, of which the open read 128. An empty request list therefore shows that
  // the mark, not a lack of data, stops the reading.
  os.clearRequests();
  std::string line;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(io.read(1, line), err::kInputPastEnd) << i;
  EXPECT_EQ(os.requests(), Requests{});
}

TEST_F(LineIoTest, EveryByteButCrAndTheMarkStaysInTheLineAndReachesTheOutput) {
  // Holds 254 bytes, the zero byte and LF among them. LF follows byte 9 here, not a CR, so it
  // belongs to the line.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != CR && b != EOF_MARK) all.push_back(static_cast<char>(b));
  }
  openInput(all + CRLF);
  openOutput();
  std::string line;
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, all);
  EXPECT_EQ(io.write(2, line), 0);
  EXPECT_EQ(io.lineEnd(2), 0);
  EXPECT_EQ(os.contents("OUT.TXT"), all + CRLF);
}

TEST_F(LineIoTest, ReadingGoesOnWhereTheOpensBlockEnded) {
  // The open reads the first 128 bytes; the rest is read from there on,
  // each byte once, however large the requests.
  const std::string first(299, 'a');
  // Covers bytes 301 to 33,000. The CR after it stands alone, so the "c" read to look for a LF
  // must be kept for the next line.
  const std::string second(32700, 'b');  // across the first large block's end
  openInput(first + CR + LF + second + CR + "c");
  EXPECT_EQ(os.requests(), (Requests{"open IN.HTM 0", "ioctl-get 5", "seek 5 0", "read 5 128"}));
  os.clearRequests();
  std::string line;
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, first);
  // Stops the test here if the list is empty, as front() on an empty vector is undefined.
  ASSERT_FALSE(os.requests().empty());
  // Only the first request is compared: reading must start right behind the open's 128 bytes,
  // while the sizes of later reads stay free to change.
  EXPECT_EQ(os.requests().front(), "seek 5 128");
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, second);
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, "c");
  EXPECT_EQ(io.read(1, line), err::kInputPastEnd);
  EXPECT_EQ(io.read(1, line), err::kInputPastEnd) << "and again";
}

TEST(LineIoFaultTest, ABadSpotEndsReadingAfterTheLinesBeforeIt) {
  // Lines of 100 bytes and CR LF over more than one large block; a line is
  // read when its bytes, its CR and the byte after the CR lie before the
  // bad spot (the byte after the CR tells whether a LF follows).
  std::string input;
  // The letter changes from line to line, so a line skipped or read twice when the reads change
  // size shows up in the comparison below.
  for (int i = 0; i < 800; ++i) input += std::string(100, static_cast<char>('a' + i % 26)) + CRLF;
  const uint64_t lineSize = 102;
  struct Case {
    uint64_t badByte;
    size_t lines;
  } cases[] = {
      {0, 0},                         // the open's own read fails
      {100, 0},                       // at the first CR
      {101, 0},                       // at its LF
      {102, 1},                       // just after the first line
      {128, 1},                       // at the end of the open's block
      {5 * lineSize + 50, 5},         // inside a line
      {32768, 32768 / lineSize},      // at a block boundary
      {32768 + 1, 32768 / lineSize},  //
      {321 * lineSize + 101, 321},    // at a LF after a boundary
      {70000, 70000 / lineSize},      // in a later block
      {799 * lineSize + 101, 799},    // the LF of the last line
  };
  // When a read that reaches the spot fails as a whole, the lines are those
  // before the 128-byte block that holds the spot, the blocks the file was
  // always read in: a large read that fails gives way to those.
  const auto linesBefore = [&](uint64_t byte) {
    // Finds the largest count whose lines, 102 bytes each, end at or before byte.
    size_t lines = 0;
    while ((lines + 1) * lineSize <= byte) ++lines;
    return lines;
  };
  for (const bool wholeReadFails : {false, true}) {
    for (const Case& c : cases) {
      SimOs sim;
      sim.addFile("IN.HTM", input);
      FaultyOs faulty(sim);
      faulty.badByte = c.badByte;
      faulty.badSpotFailsWholeRead = wholeReadFails;
      Io io(faulty);
      const ErrorCode opened = io.open(1, "in.htm", kModeInput);
      // If the whole read fails, a bad spot anywhere in the first 128 bytes makes the open fail;
      // otherwise only one at byte 0 does.
      if (c.badByte < (wholeReadFails ? 128 : 1)) {
        EXPECT_EQ(opened, err::kDiskMediaError) << c.badByte;
        continue;
      }
      ASSERT_EQ(opened, 0) << c.badByte;
      ErrorCode error = 0;
      const Lines lines = io.readAll(1, error);
      EXPECT_EQ(error, err::kDiskMediaError) << c.badByte;
      const size_t expected = wholeReadFails ? linesBefore(c.badByte / 128 * 128) : c.lines;
      ASSERT_EQ(lines.size(), expected) << c.badByte << (wholeReadFails ? " whole" : "");
      for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], input.substr(i * lineSize, 100)) << c.badByte << " line " << i;
      }
    }
  }
}

TEST_F(LineIoTest, ReadingNeedsAnInputFile) {
  openOutput();
  // A device open for output is refused with the same error as a disk file open for output.
  ASSERT_EQ(io.open(3, "null:", kModeOutput), 0);
  std::string line;
  EXPECT_EQ(io.read(1, line), err::kFileNotOpen);
  EXPECT_EQ(io.read(2, line), err::kBadFileMode);
  EXPECT_EQ(io.read(3, line), err::kBadFileMode);
}

TEST_F(LineIoTest, TheKeyboardGivesOneKeyPerByteAndHandsOverTheMark) {
  // Nothing is read ahead after a CR, so the LF becomes the first byte of the next line. The mark
  // ends that line but not the input, unlike in a disk file, so "c" is still read.
  os.queueConsoleKeys(std::string{'a', CR, LF, 'b', EOF_MARK, 'c', CR});
  ASSERT_EQ(io.open(1, "kybd:", kModeInput), 0);
  ErrorCode end = 0;
  // Past the queued keys the simulated keyboard gives the mark.
  EXPECT_EQ(io.readAll(1, end), (Lines{"a", {LF, 'b'}, "c"}));
  EXPECT_EQ(end, err::kInputPastEnd);
  // The requests were not cleared after the open, so this also shows that opening the keyboard
  // made none.
  EXPECT_EQ(os.requests().front(), "key-in");
}

TEST_F(LineIoTest, ASystemDeviceIsAskedBeforeEachByte) {
  os.addCharacterDevice("AUX", std::string{'a', CR, LF, 'b', EOF_MARK, 'c'});
  ASSERT_EQ(io.open(1, "aux", kModeInput), 0);
  os.clearRequests();
  std::string line;
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, "a");
  // One pair of requests for "a" and one for the CR; no third pair looks for a LF, which therefore
  // opens the next line.
  EXPECT_EQ(os.requests(), (Requests{"ioctl-get 5", "read 5 1", "ioctl-get 5", "read 5 1"}));
  ErrorCode end = 0;
  EXPECT_EQ(io.readAll(1, end), (Lines{{LF, 'b'}, "c"}));
  EXPECT_EQ(end, err::kInputPastEnd);
  EXPECT_EQ(os.requests().back(), "ioctl-get 5") << "no read once the device has no input";
}

TEST_F(LineIoTest, ATextIsOneWriteRequestAndALineEndAnother) {
  openOutput();
  os.clearRequests();
  const std::string thousand(1000, 'w');
  // The empty text leaves no trace in the request list below, which starts with the line end's two
  // bytes.
  EXPECT_EQ(io.write(2, ""), 0);
  EXPECT_EQ(io.lineEnd(2), 0);
  EXPECT_EQ(io.write(2, thousand), 0);
  EXPECT_EQ(io.lineEnd(2), 0);
  EXPECT_EQ(io.write(2, "ab"), 0);
  EXPECT_EQ(io.write(2, "c"), 0);
  EXPECT_EQ(os.requests(),
            (Requests{"write 5 2", "write 5 1000", "write 5 2", "write 5 2", "write 5 1"}));
  const FileRecord* record = findFile(io.files, 2);
  // For a disk file open for output this counts the bytes written: 2 + 1000 + 2 + 2 + 1. The
  // column is 3 because the last line end set it back to 0 before "ab" and "c".
  EXPECT_EQ(record->bufferStart, 1007u);
  EXPECT_EQ(record->index, 3) << "the column";
  ASSERT_EQ(io.files.first.get(), record);
  closeAllFiles(io.files);
  EXPECT_EQ(os.contents("OUT.TXT"), CRLF + thousand + CRLF + "abc");
}

TEST_F(LineIoTest, WritingNeedsAFileOpenForOutput) {
  os.addFile("IN.HTM", "x");
  ASSERT_EQ(io.open(1, "in.htm", kModeInput), 0);
  // Binary mode would let bytes be written in other ways, yet these line operations refuse it like
  // Input.
  ASSERT_EQ(io.open(3, "data.bin", kModeBinary), 0);
  ASSERT_EQ(io.open(4, "kybd:", kModeInput), 0);
  struct Case {
    FileNumber number;
    ErrorCode expected;
  } cases[] = {
      {2, err::kFileNotOpen},
      {1, err::kBadFileMode},
      {3, err::kBadFileMode},
      {4, err::kBadFileMode},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io.write(c.number, "text"), c.expected) << c.number;
    EXPECT_EQ(io.lineEnd(c.number), c.expected) << c.number;
  }
  // A refused call must fail before any byte reaches the file.
  EXPECT_EQ(os.contents("IN.HTM"), "x");
  EXPECT_EQ(os.contents("DATA.BIN"), "");
}

TEST_F(LineIoTest, TheNullDeviceTakesEverythingAndTheConsoleGetsEachByte) {
  ASSERT_EQ(io.open(1, "null:", kModeOutput), 0);
  ASSERT_EQ(io.open(2, "cons:", kModeOutput), 0);
  os.clearRequests();
  EXPECT_EQ(io.write(1, "gone"), 0);
  EXPECT_EQ(io.lineEnd(1), 0);
  // The length is given because a string made from the bare literal would stop at the zero byte.
  EXPECT_EQ(io.write(2, std::string("a\0b", 3)), 0);
  EXPECT_EQ(findFile(io.files, 2)->index, 3);
  EXPECT_EQ(io.lineEnd(2), 0);
  EXPECT_EQ(findFile(io.files, 2)->index, 0);
  EXPECT_EQ(os.consoleOutput(), std::string("a\0b", 3) + CRLF);
  EXPECT_EQ(os.requests(), Requests{});
}

TEST_F(LineIoTest, ASystemDeviceTakesTheSameRequests) {
  os.addCharacterDevice("PRN", "");
  ASSERT_EQ(io.open(2, "prn", kModeOutput), 0);
  os.clearRequests();
  EXPECT_EQ(io.write(2, "abc"), 0);
  EXPECT_EQ(io.lineEnd(2), 0);
  EXPECT_EQ(os.requests(), (Requests{"write 5 3", "write 5 2"}));
  // Unlike for a disk file, the bytes sent to a device are not counted here.
  EXPECT_EQ(findFile(io.files, 2)->bufferStart, 0u);
}

TEST(LineIoFaultTest, AFullDiskKeepsExactlyTheBytesThatFit) {
  const std::string all = "abc" + CRLF + "defgh" + CRLF;
  for (uint64_t room = 0; room <= all.size(); ++room) {
    SimOs sim;
    FaultyOs faulty(sim);
    Io io(faulty);
    ASSERT_EQ(io.open(2, "out.txt", kModeOutput), 0);
    // The room is set after the open, so it counts just the bytes of the four writes.
    faulty.diskBytesLeft = room;
    // A braced list is evaluated from left to right, so the writes happen in the order shown.
    std::vector<ErrorCode> errors = {io.write(2, "abc"), io.lineEnd(2), io.write(2, "defgh"),
                                     io.lineEnd(2)};
    // The first operation that does not fit fails; they all fail from there.
    size_t fitting = 0;
    // The numbers are where each write ends in all. With room 4 only "abc" fits: the line end
    // places its CR, then it and both later calls report a full disk, and the file holds "abc" and
    // CR.
    for (size_t end : {3u, 5u, 10u, 12u}) fitting += end <= room ? 1 : 0;
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(errors[i], i < fitting ? 0 : err::kDiskFull) << "room " << room << " call " << i;
    }
    // Closing raises nothing, even after failed writes.
    EXPECT_EQ(io.attempt([&] { closeAllFiles(io.files); }), 0) << room;
    EXPECT_EQ(sim.contents("OUT.TXT"), all.substr(0, room)) << room;
  }
}

TEST(LineIoFaultTest, AShortWriteToADeviceIsADeviceError) {
  SimOs sim;
  sim.addCharacterDevice("PRN", "");
  FaultyOs faulty(sim);
  Io io(faulty);
  ASSERT_EQ(io.open(2, "prn", kModeOutput), 0);
  // The limit applies to the device too: one of the three bytes is taken, and for a device that is
  // error 57 instead of 61.
  faulty.diskBytesLeft = 1;
  EXPECT_EQ(io.write(2, "abc"), err::kDeviceIoError);
  EXPECT_EQ(io.lineEnd(2), err::kDeviceIoError);
}

TEST(LineIoFaultTest, SystemFailuresRaiseTheirMappedNumbers) {
  // A 0 marks the side the fault must not touch: a failing seek disturbs reading but not writing,
  // since the writes make no seek.
  struct Case {
    const char* what;
    void (*inject)(FaultyOs&);
    ErrorCode reading;
    ErrorCode writing;
  } cases[] = {
      // A bad spot inside the line, after the block that the open read.
      {"read fault", [](FaultyOs& os) { os.badByte = 150; }, err::kDiskMediaError, 0},
      {"access denied on read",
       [](FaultyOs& os) {
         os.badByte = 150;
         os.readFailure = SystemStatus::failure(5);
       },
       err::kPathFileAccess, 0},
      {"drive not ready on seek",
       [](FaultyOs& os) { os.seekFailure = SystemStatus::deviceFailure(2); }, err::kDiskNotReady,
       0},
      {"write-protected disk",
       [](FaultyOs& os) { os.writeFailure = SystemStatus::deviceFailure(0); }, 0,
       err::kPermissionDenied},
      {"general failure on write",
       [](FaultyOs& os) { os.writeFailure = SystemStatus::deviceFailure(12); }, 0,
       err::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SimOs sim;
    sim.addFile("IN.HTM", std::string(200, 'i') + CRLF);
    FaultyOs faulty(sim);
    Io io(faulty);
    ASSERT_EQ(io.open(1, "in.htm", kModeInput), 0) << c.what;
    ASSERT_EQ(io.open(2, "out.txt", kModeOutput), 0) << c.what;
    // Both files are open by now, so the fault can hit only the read and the writes below.
    c.inject(faulty);
    std::string line;
    EXPECT_EQ(io.read(1, line), c.reading) << c.what;
    EXPECT_EQ(io.write(2, "text"), c.writing) << c.what;
    EXPECT_EQ(io.lineEnd(2), c.writing) << c.what;
    // The two values are the records of the open files.
    EXPECT_EQ(io.texts.liveValues(), 2u) << c.what << ": the line read is dropped";
  }
}

TEST(LineIoStorageTest, ALineThatCannotBeStoredRaisesTheStorageErrors) {
  // The storage taken by the record of an input file, including its 128-byte buffer.
  const size_t inputRecord = TextStorage::pieceSize(22 + 128);
  const size_t nameText = TextStorage::pieceSize(6);
  struct Case {
    const char* what;
    std::string input;
    size_t budget;
    // One less than the limit, with the file's record, uses up every value. Even a line of one
    // byte then fails, while an empty line still succeeds.
    size_t extraValues;
    ErrorCode expected;
  } cases[] = {
      {"short line in little memory", std::string(50, 's') + CRLF, inputRecord + 100, 0, 0},
      {"long line in little memory", std::string(300, 'l') + CRLF, inputRecord + 100, 0,
       err::kOutOfMemory},
      {"no value left", "v" + CRLF, TextStorage::kUnlimited, TextStorage::kMaxValues - 1,
       err::kTooManyValues},
      {"an empty line needs no value", CRLF, TextStorage::kUnlimited, TextStorage::kMaxValues - 1,
       0},
  };
  for (const Case& c : cases) {
    SimOs sim;
    sim.addFile("IN.HTM", c.input);
    // The name's 6 bytes need room during the open and are given back after it. An unlimited
    // budget is passed unchanged, as adding to it would make it another number.
    Io io(sim, c.budget == TextStorage::kUnlimited ? c.budget : c.budget + nameText);
    ASSERT_EQ(io.open(1, "in.htm", kModeInput), 0) << c.what;
    // Declared after io, so these texts are released before the storage they live in.
    std::vector<Text> values;
    while (values.size() < c.extraValues) values.push_back(Text::fromBytes(io.texts, "v"));
    std::string line;
    EXPECT_EQ(io.read(1, line), c.expected) << c.what;
    EXPECT_EQ(io.texts.liveValues(), 1 + c.extraValues) << c.what;
  }
}

TEST(LineIoStorageTest, ALineFailsAtEach256ByteStepThatFindsNoMemory) {
  SimOs sim;
  sim.addFile("IN.HTM", std::string(600, 'm') + CRLF + "n");
  const size_t record = TextStorage::pieceSize(22 + 128);
  // Room for the name while opening, then for a value of 200 bytes.
  Io io(sim, record + 200);
  ASSERT_EQ(io.open(1, "in.htm", kModeInput), 0);
  std::string line;
  // Each failed step has already taken its 256 bytes from the file, so repeated reads move
  // forward. After two of them 88 of the 600 bytes remain, which fit in the 200.
  EXPECT_EQ(io.read(1, line), err::kOutOfMemory) << "bytes 1 to 256";
  EXPECT_EQ(io.read(1, line), err::kOutOfMemory) << "bytes 257 to 512";
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, std::string(600 - 512, 'm'));
  ASSERT_EQ(io.read(1, line), 0);
  EXPECT_EQ(line, "n");
}

// The screen device writes as printText and printLineEnd do.
TEST(LineIoScreenTest, TheScreenDeviceWritesExactlyAsThePrintOperations) {
  // The lengths pass the end of an 80-column row in several ways: 5 + 76 is 81, and 200 alone
  // needs more than two rows.
  const std::string texts[] = {"first", std::string(76, 'x'), std::string(20, 'y'), "",
                               std::string(200, 'z')};
  SimOs os;
  Io io(os);
  startConsole(io.screen, io.machine);
  // Shares the system but has its own machine and screen, so the two outputs can be compared.
  Io expected(os);
  startConsole(expected.screen, expected.machine);
  ASSERT_EQ(io.open(1, "scrn:.txt", kModeOutput), 0);
  int count = 0;
  for (const std::string& text : texts) {
    EXPECT_EQ(io.write(1, text), 0);
    printText(expected.screen, Text::fromBytes(expected.texts, text));
    // A line end follows every second text, so texts are also joined within a row. None follows
    // the fifth, which leaves the cursor wherever the long text ended.
    if (++count % 2 == 0) {
      EXPECT_EQ(io.lineEnd(1), 0);
      printLineEnd(expected.screen);
    }
  }
  EXPECT_EQ(io.machine.rows(), expected.machine.rows());
  EXPECT_EQ(io.screen.row, expected.screen.row);
  EXPECT_EQ(io.screen.column, expected.screen.column);
  // Guards against two screens that agree only because both are blank.
  EXPECT_EQ(io.machine.row(1).substr(0, 5), "first");
  EXPECT_EQ(os.requests(), Requests{});
}

}  // namespace
}  // namespace htm2txt
