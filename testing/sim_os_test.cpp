/*
 * Checks the simulated system and its fault injector by making requests and comparing status
 * codes, stored bytes, open handle counts and, in one test, the request list. The tests on refused
 * opens and locks run tables of cases, most with a fresh store per case so that no handle or lock
 * carries over. The fault tests keep both objects at hand: calls go through FaultyOs, while the
 * SimOs behind it shows what really reached the store.
 */
#include "testing/sim_os.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

using Requests = std::vector<std::string>;

// The span points into the caller's text without copying, so it may be used only while that text
// lives; the string literals passed here last for the whole run.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Reads what is left of a handle in blocks of four bytes.
std::string readRest(OsServices& os, uint16_t handle) {
  std::string result;
  uint8_t block[4];
  uint32_t count = 0;
  // Success with count 0 marks the end, so a rest of exactly 4 bytes takes two reads. A failed
  // read also ends the loop, and the bytes gathered until then are returned.
  while (os.readHandle(handle, block, count).ok() && count > 0) {
    result.append(reinterpret_cast<const char*>(block), count);
  }
  return result;
}

TEST(SimOsTest, FilesAreReadWrittenAndCutAtTheirHandlesPosition) {
  SimOs os;
  os.addFile("PAGE.HTM", "0123456789");
  uint16_t handle = 0;
  ASSERT_TRUE(os.openHandle("C:\\PAGE.HTM", kAccessReadWrite, handle).ok());
  // From position 6 the ten bytes leave "6789", one full block; a second read finds the end. That
  // is why "read 5 4" stands twice in the list below.
  ASSERT_TRUE(os.setPosition(handle, 6).ok());
  EXPECT_EQ(readRest(os, handle), "6789");
  ASSERT_TRUE(os.setPosition(handle, 2).ok());
  uint32_t count = 0;
  // Writing at 2 replaces two bytes in place and moves the position to 4, which is where the empty
  // write then cuts the file.
  ASSERT_TRUE(os.writeHandle(handle, bytesOf("ab"), count).ok());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(os.contents("PAGE.HTM"), "01ab456789");
  ASSERT_TRUE(os.writeHandle(handle, {}, count).ok());
  EXPECT_EQ(os.contents("PAGE.HTM"), "01ab") << "a zero-byte write sets the length";
  ASSERT_TRUE(os.closeHandle(handle).ok());
  EXPECT_EQ(os.openHandles(), 0u);
  // The first handle of a store is 5. Names are recorded as passed, with the drive, and calls such
  // as contents() leave no entry.
  EXPECT_EQ(os.requests(), (Requests{"open C:\\PAGE.HTM 2", "seek 5 6", "read 5 4", "read 5 4",
                                     "seek 5 2", "write 5 2", "write 5 0", "close 5"}));
}

TEST(SimOsTest, OpenAndCreateFailWithTheSystemsCodes) {
  SimOs os;
  os.addFile("LOCKED.TXT", "keep", /*readOnly=*/true);
  os.addDirectory("DOCS");
  struct Case {
    const char* name;
    bool create;
    // For a create this value is passed as the attribute instead.
    uint8_t access;
    uint16_t code;
  } cases[] = {
      {"MISSING.HTM", false, kAccessReadOnly, 2},
      {"NODIR\\X.HTM", false, kAccessReadOnly, 3},
      {"NODIR\\X.TXT", true, 0, 3},
      {"D:X.HTM", false, kAccessReadOnly, 15},
      {"A:X.TXT", true, 0, 15},
      {"LOCKED.TXT", false, kAccessWriteOnly, 5},
      {"LOCKED.TXT", true, 0, 5},
      {"DOCS", false, kAccessReadOnly, 5},
  };
  for (const Case& c : cases) {
    uint16_t handle = 0;
    const SystemStatus status = c.create ? os.createHandle(c.name, c.access, handle)
                                         : os.openHandle(c.name, c.access, handle);
    EXPECT_TRUE(status.failed) << c.name;
    EXPECT_EQ(status.systemCode, c.code) << c.name;
  }
  // The refused create of the read-only file must not have emptied it, and no failed case may
  // leave a handle behind.
  EXPECT_EQ(os.contents("LOCKED.TXT"), "keep");
  EXPECT_EQ(os.openHandles(), 0u);
}

// Covers a second request by the same program, where any open handle, even for reading, blocks
// writing and creating with code 5. A second open for reading is granted in both directions.
TEST(SimOsTest, AFileThatIsOpenIsNeverOpenedForWritingAgain) {
  struct Case {
    const char* what;
    uint8_t firstAccess;
    bool create;  // the second request creates; otherwise it opens with secondAccess
    uint8_t secondAccess;
    bool refused;
  } cases[] = {
      {"read, then read", kAccessReadOnly, false, kAccessReadOnly, false},
      {"read, then write", kAccessReadOnly, false, kAccessWriteOnly, true},
      {"read, then read-write with sharing bits", kAccessReadOnly, false, kAccessReadWrite | 0x40,
       true},
      {"read, then create", kAccessReadOnly, true, 0, true},
      {"write, then read", kAccessWriteOnly, false, kAccessReadOnly, false},
      {"write, then create", kAccessWriteOnly, true, 0, true},
  };
  for (const Case& c : cases) {
    SimOs os;
    os.addFile("PAGE.HTM", "<html>");
    uint16_t first = 0;
    ASSERT_TRUE(os.openHandle("PAGE.HTM", c.firstAccess, first).ok()) << c.what;
    uint16_t second = 0;
    const SystemStatus status = c.create ? os.createHandle("PAGE.HTM", 0, second)
                                         : os.openHandle("PAGE.HTM", c.secondAccess, second);
    EXPECT_EQ(status.failed, c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(status.systemCode, 5) << c.what;
    }
    // The bytes stay the same in granted cases too, since opening for writing does not empty a
    // file; only a create does.
    EXPECT_EQ(os.contents("PAGE.HTM"), "<html>") << c.what;
    EXPECT_EQ(os.openHandles(), c.refused ? 1u : 2u) << c.what;

    // Once the first handle is closed, the file may be written again.
    ASSERT_TRUE(os.closeHandle(first).ok()) << c.what;
    // A granted second handle has to be closed as well, because even a reading handle of this
    // program would make the create below fail with 5.
    if (!c.refused) {
      ASSERT_TRUE(os.closeHandle(second).ok()) << c.what;
    }
    EXPECT_TRUE(os.createHandle("PAGE.HTM", 0, second).ok()) << c.what;
    EXPECT_EQ(os.contents("PAGE.HTM"), "") << c.what;
  }
}

// A file open for writing in one program is locked against writing by
// every other; this program's own second open is refused as before (5).
TEST(SimOsTest, AFileOpenForWritingIsLockedAgainstOtherPrograms) {
  enum Request { kRead, kWrite, kReadWrite, kCreate };
  struct Case {
    const char* what;
    Request first;
    Request second;  // by another program
    uint16_t code;   // 0: granted
  } cases[] = {
      {"write, then write elsewhere", kWrite, kWrite, 32},
      {"write, then read-write elsewhere", kWrite, kReadWrite, 32},
      {"write, then create elsewhere", kWrite, kCreate, 32},
      {"create, then write elsewhere", kCreate, kWrite, 32},
      {"create, then create elsewhere", kCreate, kCreate, 32},
      {"write, then read elsewhere", kWrite, kRead, 0},
      {"read, then write elsewhere", kRead, kWrite, 0},
      {"read, then create elsewhere", kRead, kCreate, 0},
  };
  // Taking the base class lets one helper act for either program: the virtual call reaches SimOs
  // as program 0 or SimOtherProgram under its own number.
  const auto request = [](OsServices& os, Request r, uint16_t& handle) {
    if (r == kCreate) return os.createHandle("TWIN.TXT", 0, handle);
    const uint8_t access = r == kRead    ? kAccessReadOnly
                           : r == kWrite ? kAccessWriteOnly
                                         : kAccessReadWrite;
    return os.openHandle("TWIN.TXT", access, handle);
  };
  for (const Case& c : cases) {
    SimOs os;
    SimOtherProgram other(os);
    os.addFile("TWIN.TXT", "the first text");
    uint16_t first = 0, second = 0;
    ASSERT_TRUE(request(os, c.first, first).ok()) << c.what;
    // Taken after the first request because a create has already emptied the file by then; it is
    // "" in those cases and "the first text" in the others.
    const std::string before = os.contents("TWIN.TXT");
    const SystemStatus status = request(other, c.second, second);
    // A granted request counts as 0, so one column of the table holds both outcomes. Another
    // program's reading handle does not lock, hence the 0 for a write or create after a read.
    EXPECT_EQ(status.failed ? status.systemCode : 0, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(os.contents("TWIN.TXT"), before) << c.what;
      EXPECT_EQ(os.openHandles(), 1u) << c.what;
      // The lock goes with the first handle's close.
      ASSERT_TRUE(os.closeHandle(first).ok()) << c.what;
      // The same request that was refused is repeated, so the closed handle is the only thing that
      // changed.
      EXPECT_TRUE(request(other, c.second, second).ok()) << c.what;
      // and the other program's write locks it against this one.
      if (c.second != kRead) {
        // This program's own handle is closed by now, so the refusal comes from the other
        // program's lock and is 32, not 5.
        EXPECT_EQ(request(os, kCreate, first).systemCode, 32) << c.what;
      }
    }
  }
}

// A second program's own second open of its file is its own refusal (5),
// not a lock; two programs each hold their own files.
TEST(SimOsTest, EachProgramHasItsOwnHandles) {
  SimOs os;
  SimOtherProgram other(os);
  os.addFile("A.TXT", "a");
  os.addFile("B.TXT", "b");
  uint16_t a = 0, b = 0, again = 0;
  ASSERT_TRUE(os.openHandle("A.TXT", kAccessWriteOnly, a).ok());
  ASSERT_TRUE(other.openHandle("B.TXT", kAccessWriteOnly, b).ok());
  // The two refusals concern the same file and the same open handle; who asks makes the
  // difference. Its holder gets 5, and the program that does not hold it gets 32.
  EXPECT_EQ(other.openHandle("B.TXT", kAccessWriteOnly, again).systemCode, 5);
  EXPECT_EQ(os.openHandle("B.TXT", kAccessWriteOnly, again).systemCode, 32);
  uint32_t count = 0;
  // Writes go to the shared store through the wrapper, so the first program sees the new byte at
  // once.
  ASSERT_TRUE(other.writeHandle(b, bytesOf("B"), count).ok());
  EXPECT_EQ(os.contents("B.TXT"), "B");
  EXPECT_TRUE(other.closeHandle(b).ok());
  EXPECT_TRUE(os.closeHandle(a).ok());
  // Both programs' handles live in one table, so this count covers the two of them.
  EXPECT_EQ(os.openHandles(), 0u);
}

TEST(SimOsTest, ACharacterDeviceMayBeOpenedAnyNumberOfTimes) {
  SimOs os;
  os.addCharacterDevice("CON", "ab");
  uint16_t in = 0, out = 0;
  ASSERT_TRUE(os.openHandle("CON", kAccessReadOnly, in).ok());
  // On a plain file this open for writing would be refused with 5, since the same program is
  // already reading it.
  ASSERT_TRUE(os.openHandle("CON", kAccessWriteOnly, out).ok());
  uint16_t info = 0;
  ASSERT_TRUE(os.deviceInformation(in, info).ok());
  EXPECT_EQ(info, kDeviceIsCharacterDevice | kDeviceInputNotAtEnd);
  // Reading uses up the device's bytes, which is what clears the input bit in the second query.
  EXPECT_EQ(readRest(os, in), "ab");
  ASSERT_TRUE(os.deviceInformation(in, info).ok());
  EXPECT_EQ(info, kDeviceIsCharacterDevice) << "no input left";
}

TEST(FaultyOsTest, AFullDiskTakesWhatFitsAndStillCutsTheFile) {
  SimOs sim;
  FaultyOs os(sim);
  os.diskBytesLeft = 5;
  uint16_t handle = 0;
  ASSERT_TRUE(os.createHandle("OUT.TXT", 0, handle).ok());
  uint32_t count = 0;
  // The room goes from 5 to 2 with "abc"; "defg" then loses its last two bytes, and "h" finds no
  // room at all. Each of these writes reports success, so the count is the only sign of a full
  // disk.
  EXPECT_TRUE(os.writeHandle(handle, bytesOf("abc"), count).ok());
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(os.writeHandle(handle, bytesOf("defg"), count).ok());
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(os.writeHandle(handle, bytesOf("h"), count).ok());
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sim.contents("OUT.TXT"), "abcde");
  ASSERT_TRUE(os.setPosition(handle, 1).ok());
  // An empty write needs no room and is passed on, so it cuts the file at position 1 even with the
  // disk full.
  EXPECT_TRUE(os.writeHandle(handle, {}, count).ok());
  EXPECT_EQ(sim.contents("OUT.TXT"), "a");
}

TEST(FaultyOsTest, AFailedWriteTakesNoRoomOnTheDisk) {
  SimOs sim;
  FaultyOs os(sim);
  os.diskBytesLeft = 5;
  uint32_t count = 1000;  // whatever the caller had in it before
  // Handle 99 was not opened, so the store refuses the write after the disk check has let it
  // through.
  EXPECT_EQ(os.writeHandle(99, bytesOf("abc"), count).systemCode, 6) << "no such handle";
  uint16_t handle = 0;
  ASSERT_TRUE(os.createHandle("OUT.TXT", 0, handle).ok());
  // Five of the seven bytes fit, which shows that the failed write before it left the whole room
  // of 5.
  EXPECT_TRUE(os.writeHandle(handle, bytesOf("abcdefg"), count).ok());
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(sim.contents("OUT.TXT"), "abcde");
}

TEST(FaultyOsTest, EachFaultBreaksItsOwnCall) {
  SimOs sim;
  sim.addFile("PAGE.HTM", "0123456789");
  FaultyOs os(sim);
  uint16_t handle = 0;
  ASSERT_TRUE(os.openHandle("PAGE.HTM", kAccessReadOnly, handle).ok());

  os.badByte = 6;
  os.readFailure = SystemStatus::failure(5);
  uint8_t block[4];
  uint32_t count = 0;
  EXPECT_TRUE(os.readHandle(handle, block, count).ok()) << "the bytes before the bad spot";
  EXPECT_EQ(count, 4u);
  EXPECT_TRUE(os.readHandle(handle, block, count).ok()) << "up to it";
  EXPECT_EQ(count, 2u);
  // The position is now 6, the bad spot itself. A failed read does not advance it, so the next one
  // fails in the same way.
  EXPECT_EQ(os.readHandle(handle, block, count).systemCode, 5) << "a read at the spot fails";
  EXPECT_EQ(os.readHandle(handle, block, count).systemCode, 5) << "and so does every later one";

  os.seekFailure = SystemStatus::deviceFailure(2);
  // The status holds the device error as one more than the number given: 2 becomes 3 here, and
  // further down 0 becomes 1 and 10 becomes 11.
  EXPECT_EQ(os.setPosition(handle, 0).deviceError, 3);

  os.writeFailure = SystemStatus::deviceFailure(0);
  // The handle is open for reading only, so the store would answer with system code 5; getting the
  // device error shows that the fault is applied first.
  EXPECT_EQ(os.writeHandle(handle, bytesOf("x"), count).deviceError, 1);
  // writeFailureFrom is still 0 here, so a write of no bytes fails as well.
  EXPECT_EQ(os.writeHandle(handle, {}, count).deviceError, 1);
  os.writeFailure = SystemStatus::deviceFailure(10);
  // The limit is inclusive: three bytes fail and two pass. The file then holds just "xy", so
  // nothing of the failed write was stored.
  os.writeFailureFrom = 3;
  uint16_t out = 0;
  ASSERT_TRUE(os.createHandle("OUT.TXT", 0, out).ok());
  EXPECT_EQ(os.writeHandle(out, bytesOf("xyz"), count).deviceError, 11) << "a large write";
  EXPECT_TRUE(os.writeHandle(out, bytesOf("xy"), count).ok()) << "a small one";
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sim.contents("OUT.TXT"), "xy");
  ASSERT_TRUE(os.closeHandle(out).ok());
  os.writeFailure.reset();

  os.closeFailure = SystemStatus::failure(6);
  EXPECT_EQ(os.closeHandle(handle).systemCode, 6);
  // The injected failure is returned after the close has been carried out, so code that sees it
  // must not count on the handle still being there.
  EXPECT_EQ(sim.openHandles(), 0u) << "the handle is closed all the same";

  os.openFailure = SystemStatus::failure(4);
  EXPECT_EQ(os.openHandle("PAGE.HTM", kAccessReadOnly, handle).systemCode, 4);
  EXPECT_EQ(os.createHandle("NEW.TXT", 0, handle).systemCode, 4);
  // The create was answered by the injector and did not reach the store.
  EXPECT_FALSE(sim.exists("NEW.TXT"));
}

}  // namespace
}  // namespace htm2txt
