/*
 * Tests of planning, checking and converting the pages of a folder, run on real files in a scratch
 * directory. The planner lists the current directory, so the fixture moves the process there
 * before a test and back after it. Conversions go through the whole dialogue, and the tests
 * compare the reported outcome and the bytes of the text file left on disk. One folder memory
 * serves the listing, the later look-ups and the conversion, so a plan has to come before the
 * other two.
 */
#include "tools/folder_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/host_names.h"
#include "testing/scratch_directory.h"

namespace htm2txt {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder made the current directory for the test.
class FolderPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    saved_ = fs::current_path();
    fs::current_path(scratch_.path());
    // Look-ups then go through the memory's index, as they do in the batch helper.
    memory_.indexed = true;
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch folder by
  // then.
  void TearDown() override { fs::current_path(saved_); }

  static void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next step reads it. An existing file is replaced.
    std::ofstream(name, std::ios::binary) << bytes;
  }

  std::vector<PlannedPage> plan() {
    std::vector<PlannedPage> pages;
    // EXPECT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(planFolder(memory_, pages).ok());
    return pages;
  }

  // Plans the folder and converts the page of that host name.
  std::string convert(const std::string& hostName) {
    const std::vector<PlannedPage> pages = plan();
    // Built on the memory that the plan has just filled, as convertPlannedPage requires.
    const std::unique_ptr<OsServices> os = newLinuxOs(nullptr, &memory_);
    for (const PlannedPage& page : pages) {
      if (page.hostName != hostName) continue;
      // A planning problem is returned as the outcome, and the dialogue does not run.
      if (!page.problem.empty()) return page.problem;
      return explainOutcome(convertPlannedPage(*os, page), hostName);
    }
    return "not planned";
  }

  ScratchDirectory scratch_{"htm2txt-folder"};
  fs::path saved_;
  FolderMemory memory_;
};

TEST_F(FolderPass, EachPageGetsTheAnswerAUserWouldType) {
  for (const char* name : {"index.htm", "INDEX.HTM", "Upper.HTM", "a,b.htm", " lead.htm",
                           "a\",c.htm", "star*.htm", "\xE6\x97\xA5\xE6\x9C\xAC.htm", "mixed.htm",
                           "mixed.HTM", "longfilename1.htm", "notes.html", ".hidden.htm"}) {
    write(name, "<p>x</p>\r\n");
  }
  // None of these adds a page except link.htm, which leads to a regular file. With the 11 names
  // above that pass the filter, that makes 12 pages.
  fs::create_directory("dir.htm");
  fs::create_symlink("index.htm", "link.htm");
  fs::create_symlink("nowhere.htm", "dangling.htm");
  const struct {
    const char* hostName;
    const char* answer;
    const char* problem;
  } expected[] = {
      {" lead.htm", " lead", ""},  // typed in double quotes
      {"INDEX.HTM", "INDEX", ""},
      {"Upper.HTM", "Upper", ""},
      {"a\",c.htm", "a__c", ""},  // a double quote beside a comma: the short name
      {"a,b.htm", "a,b", ""},
      {"index.htm", "index", ""},
      {"link.htm", "link", ""},
      {"longfilename1.htm", "longfilename1", ""},
      {"mixed.HTM", "mixed~2", ""},  // its own name opens mixed.htm
      {"mixed.htm", "mixed", ""},
      {"star*.htm", "star_", ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC.htm", "\xE6\x97\xA5\xE6\x9C\xAC", ""},
  };
  const std::vector<PlannedPage> pages = plan();
  // Stops the test on a wrong count, since the loop indexes expected by page.
  ASSERT_EQ(pages.size(), std::size(expected));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].hostName, expected[i].hostName);
    EXPECT_EQ(pages[i].answer, expected[i].answer) << pages[i].hostName;
    EXPECT_EQ(pages[i].problem, expected[i].problem) << pages[i].hostName;
  }
}

TEST_F(FolderPass, APageConvertsAsTheDialogueConvertsIt) {
  write("page.htm", "<h1>Title</h1>\r\ntext &amp; <b>more</b>\r\n");
  EXPECT_EQ(convert("page.htm"), "");
  EXPECT_EQ(fileBytes("page.txt"), "Title\r\ntext &amp; more\r\n");
  // Again over the text file it wrote: emptied first.
  write("page.htm", "<i>again</i>\r\n");
  EXPECT_EQ(convert("page.htm"), "");
  // The first text was 24 bytes and this one is 7, so any leftover would show.
  EXPECT_EQ(fileBytes("page.txt"), "again\r\n");
}

TEST_F(FolderPass, AFailureIsTheReportTheDialogueShows) {
  // Longer than the 32,750 bytes that the hint names.
  const std::string longLine(40000, 'x');
  write("long.htm", "first\r\n" + longLine + "\r\n");
  write("lf.htm", "first\n" + longLine + "\n");
  write("mixed.htm", "first\r\n" + longLine + "\n");
  write("taken.htm", "<p>x</p>\r\n");
  // A directory stands where the page's text file would go.
  fs::create_directory("taken.txt");
  const struct {
    const char* page;
    std::string outcome;
  } cases[] = {
      {"long.htm", "Error 15 at pgm-ctr: 287"},
      {"lf.htm",
       "Error 15 at pgm-ctr: 287 (its lines end in LF alone, which the program does not take for"
       " line ends, so that they make one line longer than 32,750 bytes: give the page CR LF line"
       " ends first, with unix2dos or sed -i 's/$/\\r/')"},
      {"mixed.htm", "Error 15 at pgm-ctr: 287"},  // a CR LF first: no hint
      {"taken.htm", "Error 75 at pgm-ctr: 268"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.page), c.outcome) << c.page;
  // The line read before the failure stays in the text file.
  EXPECT_EQ(fileBytes("long.txt"), "first\r\n");
}

// A page removed or renamed once the folder was listed is not converted,
// and no other page in its place.
TEST_F(FolderPass, APageGoneSinceTheListingOpensNoOther) {
  write("index.htm", "<p>lower</p>\r\n");
  write("Index.HTM", "<p>mixed</p>\r\n");
  write("longfilename1.htm", "<p>1</p>\r\n");
  write("longfilename2.htm", "<p>2</p>\r\n");
  // Planned once only: the checks below use the names as they were listed before the removals.
  const std::vector<PlannedPage> pages = plan();
  ASSERT_EQ(pages.size(), 4u);
  // Upper case sorts before lower case in byte order, so index.htm is second and longfilename1.htm
  // is pages[2].
  EXPECT_EQ(pages[0].hostName, "Index.HTM");
  fs::remove("Index.HTM");
  EXPECT_EQ(checkPlannedPage(memory_, pages[0]),
            "removed or renamed since the folder was listed: Index opens index.htm now");
  fs::remove("index.htm");
  EXPECT_EQ(checkPlannedPage(memory_, pages[0]), "removed or renamed since the folder was listed");
  EXPECT_EQ(checkPlannedPage(memory_, pages[2]), "");
}

}  // namespace
}  // namespace htm2txt
