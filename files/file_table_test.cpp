/*
 * Checks what opening and closing do to the file table, to the text storage and to a simulated
 * system whose request log shows the calls made and their order. A Files object joins storage,
 * screen and table and turns a raised error into a returned code. Fixture tests start from a few
 * prepared names; the others build their own SimOs, wrapped in a FaultyOs where a call has to
 * fail. The log grows until it is cleared, so tests clear it after their setup when only later
 * requests count. Expected requests rely on handles starting at 5 and rising, even after a close.
 */
#include "files/file_table.h"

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

// A mode code with sharing bits in its access byte.
constexpr uint16_t kModeOutputDenyWrite = kModeOutput | 0x20;
// The access byte becomes 0x41: the reading bit 0x01 with a sharing bit above it. The mode byte
// stays 0x81, so only the access handling can tell this code from kModeInput.
constexpr uint16_t kModeInputDenyNone = kModeInput | 0x40;

// Opens and closes through a table of files on the given platform; each call is one
// line and gives the error it raised, 0 for none.
class Files {
 public:
  // The default budget keeps storage limits out of the way; a test of running out of memory passes
  // a small one.
  explicit Files(OsServices& os, size_t textBudget = TextStorage::kUnlimited)
      : texts(textBudget), files(os, texts, screen) {}

  // The name lives in the same text storage as the records, but only as a temporary that is gone
  // when the call returns. A live value counted afterwards is therefore a record or something the
  // test itself holds.
  ErrorCode open(FileNumber number, std::string_view name, uint16_t mode,
                 int16_t recordLength = 128) {
    // The name is made inside the try as well, so running out of storage for the name is returned
    // as a code just like a failure of the open.
    try {
      openFile(files, number, Text::fromBytes(texts, name), mode, recordLength);
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  // Takes a name that already exists, so the call needs no storage of its own for it. The test
  // with a full storage depends on this: there, making the name would fail before openFile was
  // reached.
  ErrorCode open(FileNumber number, const Text& name, uint16_t mode) {
    try {
      openFile(files, number, name, mode, 128);
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  ErrorCode closeAll() {
    try {
      closeAllFiles(files);
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  ErrorCode close(FileNumber number) {
    try {
      closeFile(files, number);
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  FileRecord* find(FileNumber number) { return findFile(files, number); }

  SimMachine machine;
  TextStorage texts;
  ScreenState screen;  // "SCRN:" writes here
  // The table keeps references to texts and screen, so both are declared before it: members are
  // built in this order and destroyed in reverse, which lets them outlive the table.
  FileTable files;
};

class FileTableTest : public ::testing::Test {
 protected:
  FileTableTest() {
    os.addFile("PAGE.HTM", "<p>hello</p>\r\n");
    os.addFile("EMPTY.HTM", "");
    os.addFile("LOCKED.TXT", "keep", /*readOnly=*/true);
    os.addDirectory("DOCS");
  }

  // Declared before files, whose table keeps a reference to it.
  SimOs os;
  Files files{os};
};

// Two groups of failures: those found from the arguments alone, which must leave the request log
// empty, and those the system reports, which must stop after the one failed open. For an output
// file this means that a create is not tried after a missing path, a missing drive or a refused
// access.
TEST_F(FileTableTest, OpenErrorsLeaveTheNumberFreeAndAskTheSystemOnlyWhenNeeded) {
  struct Case {
    const char* name;
    uint16_t mode;
    int16_t recordLength;
    ErrorCode expected;
    // An empty list means the open is refused before the system is asked. The number ending an
    // open request is the access asked for: 0 to read, 1 to write, 2 for both.
    Requests requests;
  } cases[] = {
      {"", kModeInput, 128, err::kBadFileName, {}},
      {"pa*ge.htm", kModeInput, 128, err::kBadFileName, {}},
      {"page.htm?", kModeOutput, 128, err::kBadFileName, {}},
      {"scrn:*", kModeOutput, 128, err::kBadFileName, {}},
      {"page.htm", kModeInput, 0, err::kIllegalArgument, {}},
      {"page.htm", kModeInput, -128, err::kIllegalArgument, {}},
      {"page.htm", kModeRandom, 0, err::kIllegalArgument, {}},
      {"missing.htm", kModeInput, 128, err::kFileNotFound, {"open MISSING.HTM 0"}},
      {"locked.txt", kModeOutput, 128, err::kPathFileAccess, {"open LOCKED.TXT 1"}},
      {"nodir\\page.txt", kModeOutput, 128, err::kPathNotFound, {"open NODIR\\PAGE.TXT 1"}},
      {"nodir\\page.htm", kModeInput, 128, err::kPathNotFound, {"open NODIR\\PAGE.HTM 0"}},
      {"d:page.htm", kModeInput, 128, err::kDeviceUnavailable, {"open D:PAGE.HTM 0"}},
      {"d:page.txt", kModeOutput, 128, err::kDeviceUnavailable, {"open D:PAGE.TXT 1"}},
      {"docs", kModeOutput, 128, err::kPathFileAccess, {"open DOCS 1"}},
      {"scrn:.htm", kModeInput, 128, err::kBadFileMode, {}},
      {"cons:.htm", kModeInput, 128, err::kBadFileMode, {}},
      {"null:.htm", kModeInput, 128, err::kBadFileMode, {}},
      {"lpt1:.htm", kModeInput, 128, err::kBadFileMode, {}},
      {"LPT3:", kModeInput, 128, err::kBadFileMode, {}},
      {"kybd:.txt", kModeOutput, 128, err::kBadFileMode, {}},
      {"kybd:", kModeRandom, 128, err::kBadFileMode, {}},
      {"scrn:", kModeAppend, 128, err::kBadFileMode, {}},
      {"null:", kModeBinary, 128, err::kBadFileMode, {}},
      {"null:", kModeOutputDenyWrite, 128, err::kBadFileMode, {}},
      {"com1:9600,n,8,1", kModeInput, 128, err::kDeviceUnavailable, {}},
      {"COM4:.txt", kModeOutput, 128, err::kDeviceUnavailable, {}},
      {"com2:", kModeBinary, 128, err::kBadFileMode, {}},
      {"lpt2:.txt", kModeOutput, 128, err::kDeviceUnavailable, {}},
  };
  for (const Case& c : cases) {
    os.clearRequests();
    // Number 1 serves for all the cases, so a record left behind by one of them would also be in
    // the way of the next.
    EXPECT_EQ(files.open(1, c.name, c.mode, c.recordLength), c.expected) << c.name;
    EXPECT_EQ(os.requests(), c.requests) << c.name;
    EXPECT_EQ(files.files.first, nullptr) << c.name;
    // Zero covers both the temporary name and the room claimed for the record, which has to be
    // given back on failure.
    EXPECT_EQ(files.texts.liveValues(), 0u) << c.name;
    EXPECT_EQ(os.openHandles(), 0u) << c.name;
  }
  // An output open empties an existing file, so unchanged contents show that the refusal came
  // before that step.
  EXPECT_EQ(os.contents("LOCKED.TXT"), "keep");
  EXPECT_FALSE(os.exists("MISSING.HTM"));
}

TEST_F(FileTableTest, InputAndOutputOpensMakeTheirRequestsInOrder) {
  ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
  ASSERT_EQ(files.open(2, "page.txt", kModeOutput), 0);
  // Input reads its first block during the open, one record length of 128 bytes. Output first
  // tries to open the file and creates it only once that fails. The zero-byte write then sets the
  // length to the current position, which is why the seek to 0 has to come before it.
  EXPECT_EQ(os.requests(), (Requests{
                               "open PAGE.HTM 0",
                               "ioctl-get 5",
                               "seek 5 0",
                               "read 5 128",
                               "open PAGE.TXT 1",
                               "create PAGE.TXT 0",
                               "ioctl-get 6",
                               "seek 6 0",
                               "write 6 0",
                           }));
  EXPECT_TRUE(os.exists("PAGE.TXT"));

  const FileRecord* input = files.find(1);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->kind, FileKind::diskFile);
  EXPECT_EQ(input->handle, 5);
  EXPECT_EQ(input->mode, 0x81);
  EXPECT_EQ(input->access, 0x01);
  EXPECT_EQ(input->bufferSize, 128);
  // The file holds 14 bytes: 12 of markup and text, then CR and LF. The request was for 128, so
  // fill has to follow the count actually read and not the buffer size.
  EXPECT_EQ(input->fill, 14);
  EXPECT_EQ(input->index, 0);
  EXPECT_EQ(input->bufferStart, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(input->buffer.get()), input->fill),
            "<p>hello</p>\r\n");

  const FileRecord* output = files.find(2);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->kind, FileKind::diskFile);
  EXPECT_EQ(output->mode, 0x82);
  EXPECT_EQ(output->access, 0x02);
  // An output record gets a one-byte buffer whatever the record length, since written bytes go
  // straight to the system.
  EXPECT_EQ(output->bufferSize, 1);
  EXPECT_EQ(files.files.first.get(), output) << "the newest record comes first";
  EXPECT_EQ(output->next.get(), input);
}

TEST(FileTableNameTest, NamesReachTheSystemUpperCasedAndCutAt255Bytes) {
  const std::string long300(300, 'a');
  const std::string base254(254, 'q');
  // The cut comes after the ending is in place: 254 letters and ".htm" make 258 bytes, of which
  // 255 stay, the letters and the dot. The name with a zero byte is built with its length of 9,
  // because a plain literal would already end at that byte.
  struct Case {
    std::string typed;
    std::string handedOver;
    std::string spelled;  // what travels beside it: the same bytes as typed
  } cases[] = {
      {"page.htm", "PAGE.HTM", "page.htm"},
      {"MiXeD-case_z.Htm", "MIXED-CASE_Z.HTM", "MiXeD-case_z.Htm"},
      // Only a to z change: code page 437 letters, digits and blanks stay.
      {"\x82t\xe9 1 .htm ", "\x82T\xe9 1 .HTM ", "\x82t\xe9 1 .htm "},
      {long300, std::string(255, 'A'), std::string(255, 'a')},
      {base254 + ".htm", std::string(254, 'Q') + ".", base254 + "."},
      // A typed zero byte (a Right arrow) ends the name for the system.
      {std::string("pa\0ge.htm", 9), "PA", "pa"},
  };
  for (const Case& c : cases) {
    SimOs empty;
    Files files(empty);
    // The disk is empty, so each open fails, but the request and the spelling are logged all the
    // same.
    EXPECT_EQ(files.open(1, c.typed, kModeInput), err::kFileNotFound) << c.typed;
    EXPECT_EQ(empty.requests(), Requests{"open " + c.handedOver + " 0"}) << c.typed;
    EXPECT_EQ(empty.spellings(), Requests{c.spelled}) << c.typed;
  }
  // Creating goes the same way.
  SimOs empty;
  Files files(empty);
  EXPECT_EQ(files.open(2, "New.Txt", kModeOutput), 0);
  // Entry 0 is the open that failed because the file is missing; entry 1 is the create that
  // follows. Each of the two hands over the typed spelling, hence two equal spellings below.
  EXPECT_EQ(empty.requests()[1], "create NEW.TXT 0");
  EXPECT_EQ(empty.spellings(), (Requests{"New.Txt", "New.Txt"}));
}

TEST_F(FileTableTest, AnExistingOutputFileIsEmptiedInPlace) {
  os.addFile("OLD.TXT", "old contents");
  ASSERT_EQ(files.open(2, "old.txt", kModeOutput), 0);
  EXPECT_EQ(os.contents("OLD.TXT"), "");
  // No create appears: the file is opened for writing and the zero-byte write at position 0 cuts
  // its length to nothing.
  EXPECT_EQ(os.requests(), (Requests{"open OLD.TXT 1", "ioctl-get 5", "seek 5 0", "write 5 0"}));
}

TEST_F(FileTableTest, AnEmptyInputFileOpensWithNothingInTheBuffer) {
  ASSERT_EQ(files.open(1, "empty.htm", kModeInput), 0);
  // An empty file is no error at open; readLine raises the end of input when a line is first asked
  // for.
  EXPECT_EQ(files.find(1)->fill, 0);
}

TEST_F(FileTableTest, TheInputFileIsNeverOpenedAsTheOutputFile) {
  // Typed names of 254 bytes lose both endings at the cut, so the output
  // name is the input name.
  const std::string base(254, 'x');
  // Both typed names have 258 bytes and are cut to 255, which leaves the 254 letters and the dot.
  // The file is stored under exactly that name, so the input open finds it.
  const std::string stored = std::string(254, 'X') + ".";
  os.addFile(stored, "<b>precious</b>");
  ASSERT_EQ(files.open(1, base + ".htm", kModeInput), 0);
  // Emptying is part of an output open, so the refusal has to come before the zero-byte write or
  // the input would already be lost.
  EXPECT_EQ(files.open(2, base + ".txt", kModeOutput), err::kPathFileAccess);
  EXPECT_EQ(os.contents(stored), "<b>precious</b>");
  EXPECT_EQ(files.find(2), nullptr);
  EXPECT_NE(files.find(1), nullptr);
  EXPECT_EQ(os.openHandles(), 1u);

  // The same holds for one name typed in two spellings.
  EXPECT_EQ(files.open(3, "Page.Htm", kModeInput), 0);
  EXPECT_EQ(files.open(4, "page.htm", kModeInput), 0) << "reading it twice is harmless";
  EXPECT_EQ(files.open(5, "PAGE.htm", kModeOutput), err::kPathFileAccess);
  EXPECT_EQ(os.contents("PAGE.HTM"), "<p>hello</p>\r\n");
}

TEST_F(FileTableTest, AnOpenNumberStaysUntouchedBySecondOpen) {
  ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
  FileRecord* first = files.find(1);
  os.clearRequests();
  EXPECT_EQ(files.open(1, "page.htm", kModeInput), err::kFileAlreadyOpen);
  EXPECT_EQ(files.open(1, "null:", kModeOutput), err::kFileAlreadyOpen);
  // Both attempts are turned down without a request, including the one naming a device: the number
  // is checked before anything is opened.
  EXPECT_EQ(os.requests(), Requests{});
  EXPECT_EQ(files.find(1), first);
  EXPECT_EQ(first->next.get(), nullptr);
  EXPECT_EQ(first->fill, 14);
}

// What follows the colon plays no part, so a device name with an ending added, such as
// "kybd:.htm", still finds its device. The number rises with each case, which keeps all four open
// together until closeAll, and closing them needs no system call either.
TEST_F(FileTableTest, DevicesOfTheTableOpenWithoutSystemCalls) {
  struct Case {
    const char* name;
    uint16_t mode;
    FileKind kind;
  } cases[] = {
      {"kybd:.htm", kModeInput, FileKind::keyboard},
      {"NULL:", kModeOutput, FileKind::nullDevice},
      {"scrn:.txt", kModeOutput, FileKind::screen},
      {"cons:whatever", kModeOutput, FileKind::console},
  };
  FileNumber number = 1;
  for (const Case& c : cases) {
    EXPECT_EQ(files.open(number, c.name, c.mode), 0) << c.name;
    const FileRecord* record = files.find(number);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->kind, c.kind) << c.name;
    EXPECT_EQ(record->handle, 0) << c.name;
    ++number;
  }
  EXPECT_EQ(os.requests(), Requests{});
  EXPECT_EQ(files.closeAll(), 0);
  EXPECT_EQ(os.requests(), Requests{});
}

TEST_F(FileTableTest, KeyboardOpensAsInputThenFailsAsOutput) {
  EXPECT_EQ(files.open(1, "kybd:.htm", kModeInput), 0);
  EXPECT_EQ(files.open(2, "kybd:.txt", kModeOutput), err::kBadFileMode);
  EXPECT_NE(files.find(1), nullptr);
  EXPECT_EQ(files.find(2), nullptr);
}

// From version 3 the access byte 0x41 asks the system for 64, the sharing bit plus 0 for reading;
// before that the bit is dropped and 0 is asked for. The device shows the same rule from the other
// side: sharing bits make its open fail with a bad mode, and once they are cleared it succeeds.
TEST_F(FileTableTest, SharingBitsRideAlongFromVersion3AndAreClearedBefore) {
  struct Case {
    uint8_t major;
    Requests requests;
    ErrorCode deviceOpen;
  } cases[] = {
      {3, {"open PAGE.HTM 64", "ioctl-get 5", "seek 5 0", "read 5 128"}, err::kBadFileMode},
      {2, {"open PAGE.HTM 0", "ioctl-get 6", "seek 6 0", "read 6 128"}, 0},
  };
  for (const Case& c : cases) {
    os.setVersion(c.major, 0);
    os.clearRequests();
    EXPECT_EQ(files.open(1, "page.htm", kModeInputDenyNone), 0) << int{c.major};
    EXPECT_EQ(os.requests(), c.requests) << int{c.major};
    EXPECT_EQ(files.open(2, "null:", kModeOutputDenyWrite), c.deviceOpen) << int{c.major};
    EXPECT_EQ(files.closeAll(), 0);
  }
}

TEST_F(FileTableTest, ASystemCharacterDeviceIsSwitchedToRawModeForInput) {
  os.addCharacterDevice("AUX", "ab");
  ASSERT_EQ(files.open(1, "aux", kModeInput), 0);
  // The word as the device gave it (input waiting), with raw mode added.
  EXPECT_EQ(os.requests(), (Requests{"open AUX 0", "ioctl-get 5", "seek 5 0", "ioctl-set 5 224"}));
  const FileRecord* record = files.find(1);
  EXPECT_EQ(record->kind, FileKind::characterDevice);
  EXPECT_EQ(record->deviceInfo, kDeviceIsCharacterDevice | kDeviceInputNotAtEnd | kDeviceRawMode);
  EXPECT_EQ(record->fill, 0);
}

// Access 2 is tried first, then 1, then 0, so a read-only file still opens, for reading. A missing
// file goes through all three tries before it is created. Neither case seeks, reads or writes, so
// existing contents stay as they are.
TEST_F(FileTableTest, RandomAndBinaryRetryWithLessAccessAndCreateMissingFiles) {
  EXPECT_EQ(files.open(1, "locked.txt", kModeBinary), 0);
  EXPECT_EQ(os.requests(), (Requests{"open LOCKED.TXT 2", "open LOCKED.TXT 1", "open LOCKED.TXT 0",
                                     "ioctl-get 5"}));
  os.clearRequests();
  EXPECT_EQ(files.open(2, "new.dat", kModeRandom), 0);
  EXPECT_EQ(os.requests(), (Requests{"open NEW.DAT 2", "open NEW.DAT 1", "open NEW.DAT 0",
                                     "create NEW.DAT 0", "ioctl-get 6"}));
}

TEST(FileTableFaultTest, AFailureAfterTheSystemOpenGivesTheHandleBack) {
  struct Case {
    const char* what;
    uint16_t mode;
    // Sets one fault before the open. The system's own open still succeeds and gives handle 5, so
    // the failure strikes while a handle is held that no record in the table will ever close.
    void (*inject)(FaultyOs&);
    ErrorCode expected;
  } cases[] = {
      {"seek at input", kModeInput,
       [](FaultyOs& os) { os.seekFailure = SystemStatus::deviceFailure(2); }, err::kDiskNotReady},
      {"a bad spot at the first byte", kModeInput, [](FaultyOs& os) { os.badByte = 0; },
       err::kDiskMediaError},
      {"seek at output", kModeOutput,
       [](FaultyOs& os) { os.seekFailure = SystemStatus::failure(6); }, err::kSystemFailure},
      {"zero-byte write", kModeOutput,
       [](FaultyOs& os) { os.writeFailure = SystemStatus::deviceFailure(0); },
       err::kPermissionDenied},
  };
  for (const Case& c : cases) {
    SimOs sim;
    sim.addFile("PAGE.HTM", "<p>x</p>");
    FaultyOs faulty(sim);
    c.inject(faulty);
    Files files(faulty);
    EXPECT_EQ(files.open(1, "page.htm", c.mode), c.expected) << c.what;
    EXPECT_EQ(files.find(1), nullptr) << c.what;
    EXPECT_EQ(files.texts.liveValues(), 0u) << c.what;
    EXPECT_EQ(sim.openHandles(), 0u) << c.what;
    // The close has to be the last request: the handle is returned after the failing call and
    // nothing is tried again.
    EXPECT_EQ(sim.requests().back(), "close 5") << c.what;
  }
}

TEST(FileTableFaultTest, AFailingSystemOpenRaisesItsMappedNumber) {
  struct Case {
    SystemStatus failure;
    ErrorCode expected;
  } cases[] = {
      {SystemStatus::failure(4), err::kTooManyFiles},
      {SystemStatus::failure(5), err::kPathFileAccess},
      {SystemStatus::failure(32), err::kPermissionDenied},
      {SystemStatus::deviceFailure(2), err::kDiskNotReady},
  };
  for (const Case& c : cases) {
    for (uint16_t mode : {kModeInput, kModeOutput}) {
      SimOs sim;
      FaultyOs faulty(sim);
      faulty.openFailure = c.failure;
      Files files(faulty);
      EXPECT_EQ(files.open(1, "page.htm", mode), c.expected) << c.expected << " mode " << mode;
      EXPECT_EQ(files.find(1), nullptr);
    }
  }
}

TEST(FileTableStorageTest, ARecordCountsLikeOneValueOfTheTextStorage) {
  SimOs os;
  os.addFile("PAGE.HTM", "x");
  {
    Files files(os);
    ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
    ASSERT_EQ(files.open(2, "page.txt", kModeOutput), 0);
    // The names were temporaries, so the two values are the two records.
    EXPECT_EQ(files.texts.liveValues(), 2u);
    EXPECT_EQ(files.closeAll(), 0);
    EXPECT_EQ(files.texts.liveValues(), 0u);
    EXPECT_EQ(files.texts.bytesInUse(), 0u);
  }
  {
    // Room for the output record, not for the input record with its buffer.
    Files files(os, 64);
    // The 128-byte buffer alone is beyond the budget of 64. The open that follows shows that the
    // failed one kept no part of the budget.
    EXPECT_EQ(files.open(1, "page.htm", kModeInput), err::kOutOfMemory);
    EXPECT_EQ(files.open(2, "page.txt", kModeOutput), 0);
    EXPECT_EQ(files.find(1), nullptr);
  }
  {
    Files files(os);
    // Made while there is still room; it takes one of the kMaxValues places itself, and the loop
    // fills the rest.
    const Text name = Text::fromBytes(files.texts, "page.htm");
    std::vector<Text> values;
    while (files.texts.liveValues() < TextStorage::kMaxValues) {
      values.push_back(Text::fromBytes(files.texts, "v"));
    }
    os.clearRequests();
    EXPECT_EQ(files.open(1, name, kModeInput), err::kTooManyValues);
    // The place in the storage is claimed before the system is asked, so a full storage leaves no
    // handle to give back.
    EXPECT_EQ(os.requests(), Requests{});
    EXPECT_EQ(files.find(1), nullptr);
    values.pop_back();
    EXPECT_EQ(files.open(1, name, kModeInput), 0);
  }
}

TEST_F(FileTableTest, CloseAllClosesNewestFirstAndFreesTheNumbers) {
  EXPECT_EQ(files.closeAll(), 0) << "nothing open";
  ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
  ASSERT_EQ(files.open(2, "page.txt", kModeOutput), 0);
  os.clearRequests();
  EXPECT_EQ(files.closeAll(), 0);
  // An output file gets a zero-byte write before its close, which fixes its length at the current
  // position; an input file is just closed. Handle 6 was opened last and goes first.
  EXPECT_EQ(os.requests(), (Requests{"write 6 0", "close 6", "close 5"}));
  EXPECT_EQ(files.files.first, nullptr);
  EXPECT_EQ(os.openHandles(), 0u);
  EXPECT_EQ(files.open(1, "page.htm", kModeInput), 0);
  EXPECT_EQ(files.open(2, "page.txt", kModeOutput), 0);
}

TEST_F(FileTableTest, ClosingANumberThatIsNotOpenDoesNothing) {
  ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
  os.clearRequests();
  EXPECT_EQ(files.close(2), 0);
  EXPECT_EQ(os.requests(), Requests{});
  EXPECT_NE(files.find(1), nullptr);
}

TEST(FileTableFaultTest, AFailingCloseStopsCloseAllAndLeavesOlderFilesOpen) {
  SimOs sim;
  sim.addFile("PAGE.HTM", "x");
  FaultyOs faulty(sim);
  Files files(faulty);
  ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
  ASSERT_EQ(files.open(2, "page.txt", kModeOutput), 0);
  faulty.closeFailure = SystemStatus::deviceFailure(2);
  EXPECT_EQ(files.closeAll(), err::kDiskNotReady);
  // Because the record is unlinked even though its close failed, a second closeAll goes on with
  // the older file instead of meeting the same failure again.
  EXPECT_EQ(files.find(2), nullptr) << "a failed close still frees the number";
  EXPECT_NE(files.find(1), nullptr);
  EXPECT_EQ(files.texts.liveValues(), 1u);
  faulty.closeFailure.reset();
  EXPECT_EQ(files.closeAll(), 0);
  // Handle 6 had no record left for the second closeAll to find, so it must have been released by
  // the very close that reported the failure.
  EXPECT_EQ(sim.openHandles(), 0u);
}

TEST(FileTableFaultTest, CloseReportsTheLastFailingCallAndClosesAnyway) {
  struct Case {
    // Without a value the call succeeds. With both set, the close fails after the write and its
    // error replaces the earlier one, so the third case expects the disk error and not the refused
    // permission.
    std::optional<SystemStatus> writeFailure;
    std::optional<SystemStatus> closeFailure;
    ErrorCode expected;
  } cases[] = {
      {SystemStatus::deviceFailure(0), std::nullopt, err::kPermissionDenied},
      {std::nullopt, SystemStatus::failure(6), err::kSystemFailure},
      {SystemStatus::deviceFailure(0), SystemStatus::deviceFailure(2), err::kDiskNotReady},
  };
  for (const Case& c : cases) {
    SimOs sim;
    FaultyOs faulty(sim);
    Files files(faulty);
    ASSERT_EQ(files.open(2, "page.txt", kModeOutput), 0);
    // Set only after the open, since opening for output makes a zero-byte write too and would fail
    // on it.
    faulty.writeFailure = c.writeFailure;
    faulty.closeFailure = c.closeFailure;
    EXPECT_EQ(files.close(2), c.expected) << c.expected;
    EXPECT_EQ(files.find(2), nullptr) << c.expected;
    EXPECT_EQ(sim.openHandles(), 0u) << c.expected;
    EXPECT_EQ(files.texts.liveValues(), 0u) << c.expected;
  }
}

TEST(FileTableLifetimeTest, TheTableFreesItsRecordsWithoutSystemCalls) {
  SimOs os;
  os.addFile("PAGE.HTM", "x");
  {
    Files files(os);
    ASSERT_EQ(files.open(1, "page.htm", kModeInput), 0);
    ASSERT_EQ(files.open(2, "scrn:", kModeOutput), 0);
    os.clearRequests();
  }
  EXPECT_EQ(os.requests(), Requests{});
  // The inner scope has destroyed the table, yet the disk file's handle is still open: the
  // destructor frees records and leaves handles alone. The screen never had one, so the count is
  // 1.
  EXPECT_EQ(os.openHandles(), 1u);
}

}  // namespace
}  // namespace htm2txt
