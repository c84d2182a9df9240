/*
 * Checks the directory listing by what it leaves behind: the rows of the simulated screen, the
 * cursor, the error number and the requests made to the system. Entries come either from the files
 * of a SimOs, which does the matching itself, or from a ScriptedSearch around one, which delivers
 * given entries whatever the pattern. Console joins the system to a screen and runs the listing.
 * Rows and columns count from 1; the listing begins with a line end, so on a fresh screen its
 * first entry is on row 2.
 */
#include "console/directory_listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console_test_helpers.h"
#include "console/screen.h"
#include "testing/sim_machine.h"
#include "testing/sim_os.h"

namespace htm2txt {
namespace {

// Has bits set, but not the directory bit, so the entry must show blanks where "<DIR>" would
// stand.
constexpr uint8_t kReadOnlyArchive = 0x21;

// A directory search that delivers the entries it is given, records the
// pattern it was asked for, and fails the entry after the last with
// nextFailure (no more files by default). Free space comes from the SimOs.
class ScriptedSearch final : public OsServicesWrapper {
 public:
  ScriptedSearch(SimOs& target, std::vector<DirectoryEntry> entries)
      : OsServicesWrapper(target), entries_(std::move(entries)) {}

  // Starts over and delivers the first entry by way of findNext. An empty list fails with 18 at
  // once, whatever nextFailure holds, so nextFailure matters only after at least one entry.
  SystemStatus findFirst(std::string_view pattern, uint8_t attributes,
                         DirectoryEntry& entry) override {
    patterns.emplace_back(pattern);
    attributesAsked = attributes;
    next_ = 0;
    if (entries_.empty()) return SystemStatus::failure(18);
    return findNext(entry);
  }
  // Once the entries are used up, every further call gives the same failure.
  SystemStatus findNext(DirectoryEntry& entry) override {
    if (next_ >= entries_.size()) return nextFailure;
    entry = entries_[next_++];
    return SystemStatus::success();
  }

  std::vector<std::string> patterns;
  uint8_t attributesAsked = 0;
  SystemStatus nextFailure = SystemStatus::failure(18);

 private:
  std::vector<DirectoryEntry> entries_;
  size_t next_ = 0;
};

// A machine with its screen taken over, and the system the listing asks.
struct Console : SimConsole {
  // In the initializer the inner os is the parameter and the outer one the member, a reference:
  // the system must outlive the console.
  explicit Console(OsServices& os, uint8_t mode = 3) : SimConsole(mode), os(os) {}

  // listDirectory; the number of the error it raised, 0 for none.
  ErrorCode list(std::string_view pattern) {
    const Text patternText = constantText(texts, pattern);
    try {
      // What was printed before an error stays on the screen, so tests can check a listing that
      // was cut short.
      listDirectory(screen, os, patternText);
    } catch (const RunError& error) {
      return error.code;
    }
    return 0;
  }

  OsServices& os;
};

DirectoryEntry file(std::string name) { return {0, std::move(name)}; }
DirectoryEntry directory(std::string name) { return {kAttributeDirectory, std::move(name)}; }
DirectoryEntry entryWith(uint8_t attribute, std::string name) {
  return {attribute, std::move(name)};
}

// The rows follow the cutting rules. For ".." the name part is empty, the extension takes the
// first dot and stops at the second, so it looks like ".". "averyverylongname.htm" fills 8
// characters without meeting a dot and takes 4 more, giving "averyverylon"; "LONGNAMEX.HTM" takes
// only the X before its dot stops it.
TEST(DirectoryListingTest, EachEntryTakesEighteenColumns) {
  const struct {
    DirectoryEntry entry;
    std::string shown;
  } cases[] = {
      {file("INDEX.HTM"), "INDEX   .HTM      "},
      {file("README"), "README            "},
      {directory("PAGES.HTM"), "PAGES   .HTM<DIR> "},
      {directory("SUB"), "SUB         <DIR> "},
      {directory("."), "        .   <DIR> "},
      {directory(".."), "        .   <DIR> "},
      {file("ABCDEFGH.TXT"), "ABCDEFGH.TXT      "},
      {entryWith(kReadOnlyArchive, "RO.HTM"), "RO      .HTM      "},
      {file("A.B.C"), "A       .B        "},
      {file("NAME."), "NAME    .         "},
      {file("index.html"), "index   .htm      "},
      {file("averyverylongname.htm"), "averyverylon      "},
      {file("ABCDEFGHI"), "ABCDEFGHI         "},
      {file("LONGNAMEX.HTM"), "LONGNAMEX         "},
  };
  for (const auto& c : cases) {
    // A new system and screen for each case, so that every entry lands on row 2.
    SimOs sim;
    ScriptedSearch os(sim, {c.entry});
    Console console(os);
    EXPECT_EQ(console.list("*.*"), 0) << c.entry.name;
    EXPECT_EQ(console.machine.row(2), padded(c.shown)) << c.entry.name;
  }
}

// An entry's last column is its start plus 17 and must stay below the width: from 62 it ends at 79
// and fits in 80, from 63 it would end at 80 and does not.
TEST(DirectoryListingTest, AnEntryNeedsOneColumnMoreThanItself) {
  const struct {
    uint8_t column;
    uint8_t width;
    bool fits;
  } cases[] = {
      {1, 80, true},  {55, 80, true}, {62, 80, true},  {63, 80, false}, {73, 80, false},
      {19, 40, true}, {22, 40, true}, {23, 40, false}, {37, 40, false},
  };
  for (const auto& c : cases) {
    // Widened to int, since a uint8_t would be printed as a character.
    EXPECT_EQ(entryFitsAt(c.column, c.width), c.fits)
        << "column " << int{c.column} << " of " << int{c.width};
  }
}

TEST(DirectoryListingTest, ThreeMatchesOnOneRowThenTheFreeSpace) {
  SimOs os;
  // NOTES.TXT does not match and must be missing; the others appear in the order they were added.
  os.addFile("INDEX.HTM", "<p>");
  os.addFile("NOTES.TXT", "");
  os.addFile("ABOUT.HTM", "");
  os.addDirectory("PAGES.HTM");
  Console console(os);
  EXPECT_EQ(console.list("*.htm"), 0);

  EXPECT_EQ(console.machine.row(1), padded(""));
  EXPECT_EQ(console.machine.row(2),
            padded("INDEX   .HTM      ABOUT   .HTM      PAGES   .HTM<DIR> "));
  // 4 sectors of 512 bytes in each of 1000 free clusters.
  EXPECT_EQ(console.machine.row(3), padded(" 2048000 Bytes free"));
  EXPECT_EQ(console.machine.row(4), padded(""));
  EXPECT_EQ(console.cursor(), "4,1");
  // The pattern goes out unchanged, and 16 is the directory attribute. Fetching further entries
  // and the free space leaves no line in this log.
  const std::vector<std::string> requests = {"find-first *.htm 16"};
  EXPECT_EQ(os.requests(), requests);
}

TEST(DirectoryListingTest, TheListingStartsOnANewRow) {
  SimOs os;
  os.addFile("A.HTM", "");
  Console console(os);
  putText(console.screen, "Title");
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(1), padded("Title"));
  EXPECT_EQ(console.machine.row(2), padded("A       .HTM      "));
  EXPECT_EQ(console.cursor(), "4,1");
}

// Four entries take 72 columns and leave the cursor at 73. The line end after the last entry moves
// the free space to row 3.
TEST(DirectoryListingTest, FourEntriesFillARowOfEightyColumns) {
  SimOs sim;
  ScriptedSearch os(sim, {file("A.HTM"), file("B.HTM"), file("C.HTM"), file("D.HTM")});
  Console console(os);
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(2), padded("A       .HTM      B       .HTM      "
                                           "C       .HTM      D       .HTM      "));
  EXPECT_EQ(console.machine.row(3), padded(" 2048000 Bytes free"));
  EXPECT_EQ(console.cursor(), "4,1");
}

// The line end comes just before the entry that does not fit: a fifth from column 73 would end at
// 90.
TEST(DirectoryListingTest, AFifthEntryStartsTheNextRow) {
  SimOs sim;
  ScriptedSearch os(sim,
                    {file("A.HTM"), file("B.HTM"), file("C.HTM"), file("D.HTM"), file("E.HTM")});
  Console console(os);
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(2), padded("A       .HTM      B       .HTM      "
                                           "C       .HTM      D       .HTM      "));
  EXPECT_EQ(console.machine.row(3), padded("E       .HTM      "));
  EXPECT_EQ(console.machine.row(4), padded(" 2048000 Bytes free"));
  EXPECT_EQ(console.cursor(), "5,1");
}

TEST(DirectoryListingTest, FortyColumnsHoldTwoEntriesARow) {
  SimOs sim;
  ScriptedSearch os(sim, {file("A.HTM"), file("B.HTM"), directory("C.HTM")});
  // Mode 1 has 40 columns. Entries start in columns 1 and 19; a third from 37 would end at 54.
  Console console(os, 1);
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(2), padded("A       .HTM      B       .HTM      ", 40));
  EXPECT_EQ(console.machine.row(3), padded("C       .HTM<DIR> ", 40));
  EXPECT_EQ(console.machine.row(4), padded(" 2048000 Bytes free", 40));
  EXPECT_EQ(console.cursor(), "5,1");
}

// The search asks for the directory attribute only, so the hidden file is left out by the system,
// not by the listing.
TEST(DirectoryListingTest, HiddenFilesNeverShow) {
  SimOs os;
  os.addHiddenFile("SECRET.HTM");
  os.addFile("SHOWN.HTM", "");
  Console console(os);
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(2), padded("SHOWN   .HTM      "));
  EXPECT_EQ(console.machine.row(3), padded(" 2048000 Bytes free"));
}

TEST(DirectoryListingTest, AFailedSearchLeavesOnlyTheLineEnd) {
  const struct {
    std::string pattern;
    ErrorCode error;
  } cases[] = {
      {"*.htm", err::kFileNotFound},          // nothing matches
      {"NOSUCH\\*.htm", err::kPathNotFound},  // no such directory
      {"A:*.htm", err::kDeviceUnavailable},   // the simulated PC has drive C only
  };
  for (const auto& c : cases) {
    SimOs os;
    // One file has the wrong extension and the other is hidden, so "*.htm" finds nothing here.
    os.addFile("INDEX.TXT", "");
    os.addHiddenFile("HIDDEN.HTM");
    Console console(os);
    putText(console.screen, "Title");
    EXPECT_EQ(console.list(c.pattern), c.error) << c.pattern;
    // All 25 rows are compared, to show that nothing was printed after the title. This vector
    // counts from 0, so the title is its first element.
    std::vector<std::string> expected(25, padded(""));
    expected[0] = padded("Title");
    EXPECT_EQ(console.machine.rows(), expected) << c.pattern;
    EXPECT_EQ(console.cursor(), "2,1") << c.pattern;
    // Still 0xff when no free space was asked for: the error is raised before that request.
    EXPECT_EQ(os.lastFreeSpaceDrive(), 0xff) << c.pattern;
  }
}

// Two entries fill 36 columns, and the cursor stays at 37 because the error is raised before the
// closing line end. A device failure numbered 2 is an error here, while the plain failure 2 of the
// next test ends the listing normally.
TEST(DirectoryListingTest, AFailureAfterSomeEntriesIsRaisedAfterThem) {
  const struct {
    SystemStatus failure;
    ErrorCode error;
  } cases[] = {
      {SystemStatus::deviceFailure(2), err::kDiskNotReady},
      {SystemStatus::failure(5), err::kPathFileAccess},
      {SystemStatus::failure(21), err::kDiskNotReady},
  };
  for (const auto& c : cases) {
    SimOs sim;
    ScriptedSearch os(sim, {file("A.HTM"), file("B.HTM")});
    os.nextFailure = c.failure;
    Console console(os);
    EXPECT_EQ(console.list("*.htm"), c.error) << "error " << c.error;
    EXPECT_EQ(console.machine.row(2), padded("A       .HTM      B       .HTM      "))
        << "error " << c.error;
    EXPECT_EQ(console.machine.row(3), padded("")) << "error " << c.error;
    EXPECT_EQ(console.cursor(), "2,37") << "error " << c.error;
    EXPECT_EQ(sim.lastFreeSpaceDrive(), 0xff) << "error " << c.error;
  }
}

// Code 2 maps to the same error number as 18, and the listing takes that number after an entry as
// the end of the names.
TEST(DirectoryListingTest, NoSuchFileFromTheNextSearchEndsTheListing) {
  SimOs sim;
  ScriptedSearch os(sim, {file("A.HTM")});
  os.nextFailure = SystemStatus::failure(2);
  Console console(os);
  EXPECT_EQ(console.list("*.htm"), 0);
  EXPECT_EQ(console.machine.row(3), padded(" 2048000 Bytes free"));
}

TEST(DirectoryListingTest, PatternIsCompletedAndTheDriveTakenFromIt) {
  // 255 question marks and the colon make exactly 256 bytes. TAIL is cut off first, so the pattern
  // then ends in a colon and gets "*.*" added, 259 bytes in all.
  const std::string longPattern = std::string(255, '?') + ":" + "TAIL";
  // The drive is the letter's place in the alphabet, in either case: "a:" gives 1 and "Z:" 26.
  // Only a colon in second place names a drive, so "SUB:X" asks for the default, 0.
  const struct {
    std::string pattern;
    std::string searched;
    uint8_t drive;
  } cases[] = {
      {"*.htm", "*.htm", 0},
      {"C:", "C:*.*", 3},
      {"c:*.htm", "c:*.htm", 3},
      {"a:", "a:*.*", 1},
      {"Z:\\", "Z:\\*.*", 26},
      {"SUB\\", "SUB\\*.*", 0},
      {"SUB\\*.HTM", "SUB\\*.HTM", 0},
      {"\\SUB\\", "\\SUB\\*.*", 0},
      {"SUB:X", "SUB:X", 0},
      // Only the first 256 bytes count.
      {longPattern, longPattern.substr(0, 256) + "*.*", 0},
  };
  for (const auto& c : cases) {
    SimOs sim;
    ScriptedSearch os(sim, {file("A.HTM")});
    Console console(os);
    EXPECT_EQ(console.list(c.pattern), 0) << c.pattern;
    EXPECT_EQ(os.patterns, std::vector<std::string>{c.searched}) << c.pattern;
    EXPECT_EQ(os.attributesAsked, kAttributeDirectory) << c.pattern;
    EXPECT_EQ(sim.lastFreeSpaceDrive(), c.drive) << c.pattern;
  }
}

// The files inside SUB must not show in the listing of the drive, only in that of the path.
TEST(DirectoryListingTest, ADriveOrAPathListsEverythingThere) {
  SimOs os;
  os.addFile("ROOT.HTM", "");
  os.addDirectory("SUB");
  os.addFile("SUB\\INNER.TXT", "");
  os.addFile("SUB\\README", "");
  {
    Console console(os);
    EXPECT_EQ(console.list("C:"), 0);
    EXPECT_EQ(console.machine.row(2), padded("ROOT    .HTM      SUB         <DIR> "));
    EXPECT_EQ(os.lastFreeSpaceDrive(), 3);
  }
  {
    Console console(os);
    // The path has no drive letter, so the free space asked for is that of the default drive.
    EXPECT_EQ(console.list("SUB\\"), 0);
    EXPECT_EQ(console.machine.row(2), padded("INNER   .TXT      README            "));
    EXPECT_EQ(os.lastFreeSpaceDrive(), 0);
  }
}

TEST(DirectoryListingTest, FreeSpaceIsShownAsItsTrueNumber) {
  // The product must be formed in 64 bits: 64 * 131072 * 512 is 4294967296, which would come out
  // as 0 in 32 bits, and 2147483648 would turn negative in a signed 32-bit number.
  const struct {
    FreeSpace space;
    std::string shown;
  } cases[] = {
      {{0, 0, 0}, " 0 Bytes free"},
      {{8, 0, 512}, " 0 Bytes free"},
      {{1, 2147483647, 1}, " 2147483647 Bytes free"},
      {{1, 4194304, 512}, " 2147483648 Bytes free"},
      {{64, 131072, 512}, " 4294967296 Bytes free"},
      {{128, 4294967295u, 4096}, " 2251799813160960 Bytes free"},
  };
  for (const auto& c : cases) {
    SimOs os;
    os.addFile("A.HTM", "");
    os.setFreeSpace(c.space);
    Console console(os);
    EXPECT_EQ(console.list("*.htm"), 0) << c.shown;
    EXPECT_EQ(console.machine.row(3), padded(c.shown)) << c.shown;
  }
}

}  // namespace
}  // namespace htm2txt
