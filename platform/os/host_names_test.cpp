#include "platform/os/host_names.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/pc_codes.h"
#include "testing/scratch_directory.h"

namespace htm2txt {
namespace {

namespace fs = std::filesystem;

TEST(HostNames, CodePageCharactersTravelAsUtf8AndBack) {
  const struct {
    std::string cp437;
    std::string host;
  } cases[] = {
      {"index.htm", "index.htm"},
      {"caf\x82.htm", "caf\xC3\xA9.htm"},  // é
      {"\x9C"
       "5.txt",
       "\xC2\xA3"
       "5.txt"},                                                 // £
      {"\xE0\xE1", "\xCE\xB1\xC3\x9F"},                          // α ß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
      {"\xFF", "\xC2\xA0"},                                      // no-break space
      {"\x01\x7F", "\x01\x7F"},                                  // below 128: themselves
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437ToHostName(c.cp437), c.host) << c.host;
    EXPECT_EQ(hostNameToCp437(c.host), c.cp437) << c.host;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(hostNameToCp437(cp437ToHostName(one)), one) << "byte " << byte;
  }
}

TEST(HostNames, NamesTheCodePageCannotHoldPassAsTheirBytes) {
  const char* cases[] = {
      "\xFF\xFE.htm",             // not UTF-8
      "\xC3",                     // cut short
      "\xC0\xAF",                 // overlong "/"
      "caf\xC3).htm",             // a broken continuation byte
      "\xED\xA0\x80",             // a surrogate
      "\xF4\x90\x80\x80",         // beyond the last code point
      "price\xE2\x82\xAC.htm",    // the euro sign is not in the code page
      "caf\xC3\xA9\xE2\x82\xAC",  // one missing character keeps the whole name
      "\xE2\x98\xBA.htm",         // the face glyph of code 1 is no name character
  };
  for (const char* name : cases) EXPECT_EQ(hostNameToCp437(name), name) << name;
}

std::string upperCased(std::string name) {
  for (char& c : name) c = static_cast<char>(upperAscii(static_cast<uint8_t>(c)));
  return name;
}

// A host path as a code page 437 name from the root, with the old
// separators.
std::string cp437PathOf(const std::string& hostPath) {
  std::string name = hostNameToCp437(hostPath);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// A scratch directory, made current, with the host entries a case names.
class HostNameResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    saved_ = fs::current_path();
    fs::current_path(root_);
    for (const char* name : {"Notes.htm", "NOTES.HTML", "index.html", "Page.Htm", "EXACT.TXT",
                             "exact.txt", "Exact.Txt", "other.txt", "Other.TXT", "longnameone.htm",
                             "longnametwo.htm", "caf\xC3\xA9.htm", "RAW\x82.HTM", "raw\x82.htm",
                             ".hidden.htm", "\xE6\x97\xA5\xE6\x9C\xAC.htm", "L\xE9gal.htm"}) {
      std::ofstream(name) << name;
    }
    fs::create_directory("Sub");
    std::ofstream("Sub/Inner.htm") << "inner";
    fs::create_directory("longdirectory");
    std::ofstream("longdirectory/x.htm") << "deep";
  }
  void TearDown() override { fs::current_path(saved_); }

  static std::string describe(const HostPath& found) {
    if (!found.status.ok()) return "code " + std::to_string(found.status.systemCode);
    return found.path;
  }

  ScratchDirectory scratch_{"htm2txt-names"};
  fs::path root_;
  fs::path saved_;
};

TEST_F(HostNameResolution, EveryComponentFindsItsEntryByOneRule) {
  // The test directory from the root, upper-cased, with the old separators.
  std::string absolute;
  for (const char c : root_.string()) {
    absolute += c == '/' ? '\\' : static_cast<char>(upperAscii(static_cast<uint8_t>(c)));
  }
  const struct {
    std::string name;
    bool byShortForm;
    std::string expected;
  } cases[] = {
      // Exact, then ignoring case, then the short form.
      {"NOTES.HTML", true, "NOTES.HTML"},
      {"notes.html", true, "NOTES.HTML"},
      {"notes.htm", true, "Notes.htm"},  // ignoring case beats NOTES.HTML's short form
      {"NOTES.HTM", true, "Notes.htm"},
      {"EXACT.TXT", true, "EXACT.TXT"},
      {"exact.txt", true, "exact.txt"},
      {"Exact.Txt", true, "Exact.Txt"},
      {"exact.TXT", true, "EXACT.TXT"},  // ties: the first in byte order
      {"OTHER.TXT", true, "Other.TXT"},
      {"INDEX.HTM", true, "index.html"},
      {"LONGNAME.HTM", true, "longnameone.htm"},  // a short form two names share
      {"INDEX.HTM", false, "code 2"},             // no short forms for writing
      {"page.htm", false, "Page.Htm"},
      {"CAF\x82.HTM", true, "caf\xC3\xA9.htm"},  // é is 82h in code page 437
      {"raw\x82.htm", true, "raw\x82.htm"},      // a host name that is not UTF-8
      {"RAW\x82.Htm", true, "RAW\x82.HTM"},
      {".HIDDEN.HTM", true, ".hidden.htm"},  // a name finds what the search hides
      // Directories by the same rule, either separator, drive C only.
      {"SUB\\INNER.HTM", true, "Sub/Inner.htm"},
      {"sub/inner.htm", false, "Sub/Inner.htm"},
      {"C:SUB\\INNER.HTM", true, "Sub/Inner.htm"},
      {"c:Sub/Inner.htm", false, "Sub/Inner.htm"},
      {".\\SUB\\..\\PAGE.HTM", true, "./Sub/../Page.Htm"},
      {"LONGDIRE\\X.HTM", true, "longdirectory/x.htm"},
      {"LONGDIRE\\X.HTM", false, "longdirectory/x.htm"},  // a directory by its short form
      {"LONGDIRE\\LONGNAME.HTM", false, "code 2"},        // but not the file
      {"C:" + absolute + "\\PAGE.HTM", true, root_.string() + "/Page.Htm"},
      {"\\\\" + absolute.substr(1) + "/notes.htm", true, root_.string() + "/Notes.htm"},
      {"D:PAGE.HTM", true, "code 15"},
      {"a:PAGE.HTM", true, "code 15"},
      {"MISSING.HTM", true, "code 2"},
      {"NODIR\\PAGE.HTM", true, "code 3"},
      {"PAGE.HTM\\X", true, "code 3"},       // a file is no directory
      {"SUB\\\\INNER.HTM", true, "code 3"},  // an empty component names nothing
      {"SUB\\", true, "code 3"},
      {"C:", true, "code 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(findHostPath(c.name, {}, c.byShortForm)), c.expected)
        << c.name << (c.byShortForm ? " reading" : " writing");
  }
}

TEST_F(HostNameResolution, TheSpellingTellsNamesApartThatDifferOnlyInCase) {
  fs::create_directory("Twin");
  fs::create_directory("twin");
  std::ofstream("Twin/x.htm") << "upper";
  std::ofstream("twin/x.htm") << "lower";
  // The same name in code page 437: an Ä in UTF-8, and the code page's byte.
  std::ofstream("\xC3\x84X.HTM") << "own form";
  std::ofstream("\x8EX.HTM") << "bytes";
  // Names that only a scan of the directory finds, since they are not
  // ASCII: CAFé beside the fixture's café, and a name that is not UTF-8
  // (Θ is E9h in code page 437) beside the same name in lower case in
  // UTF-8, which would come first among names of one rank.
  for (const char* name : {"CAF\xC3\xA9.HTM", "CAF\xC3\xA9.TXT", "caf\xC3\xA9.txt", "CAF\xE9.HTM",
                           "caf\xCE\x98.htm"}) {
    std::ofstream(name) << name;
  }
  const struct {
    std::string name;  // upper-cased, as the file table hands it over
    std::string spelling;
    std::string expected;
  } cases[] = {
      {"EXACT.TXT", "exact.txt", "exact.txt"},
      {"EXACT.TXT", "Exact.Txt", "Exact.Txt"},
      {"EXACT.TXT", "EXACT.TXT", "EXACT.TXT"},
      {"EXACT.TXT", "eXact.txt", "EXACT.TXT"},  // none spelled so: the rule of the case
      {"OTHER.TXT", "other.txt", "other.txt"},
      {"OTHER.TXT", "OTHER.TXT", "Other.TXT"},
      {"OTHER.TXT", "", "Other.TXT"},
      {"TWIN\\X.HTM", "twin\\x.htm", "twin/x.htm"},  // directories alike
      {"TWIN\\X.HTM", "Twin\\x.htm", "Twin/x.htm"},
      {"TWIN/X.HTM", "twin/X.HTM", "twin/x.htm"},
      {"C:TWIN\\X.HTM", "c:twin\\x.htm", "twin/x.htm"},
      {"SUB\\INNER.HTM", "sub\\inner.htm", "Sub/Inner.htm"},
      // Alike but for their bytes: the host name that is the code page's
      // own form of the name comes first, as it does in the listing.
      {"\x8EX.HTM", "\x8Ex.htm", "\xC3\x84X.HTM"},
      // None spelled as typed: the name as the file table hands it over
      // (upper-cased) comes before one that matches it only ignoring case.
      {"CAF\x82.HTM", "Caf\x82.htm", "CAF\xC3\xA9.HTM"},
      {"CAF\x82.TXT", "Caf\x82.txt", "CAF\xC3\xA9.TXT"},
      {"CAF\x82.TXT", "caf\x82.txt", "caf\xC3\xA9.txt"},
      {"CAF\xE9.HTM", "Caf\xE9.htm", "CAF\xE9.HTM"},
      {"EXACT.TXT", "other.txt", "EXACT.TXT"},  // no spelling of the name: none
      {"EXACT.TXT", "exact", "EXACT.TXT"},
  };
  // The index of the directory, where given, finds the same entries.
  DirectoryIndex index;
  for (const auto& c : cases) {
    for (DirectoryIndex* given : {static_cast<DirectoryIndex*>(nullptr), &index}) {
      const char* how = given != nullptr ? ", indexed" : "";
      EXPECT_EQ(describe(findHostPath(c.name, c.spelling, true, nullptr, given)), c.expected)
          << c.name << " spelled " << c.spelling << how;
      EXPECT_EQ(describe(newHostPath(c.name, c.spelling, nullptr, given)), c.expected)
          << c.name << " spelled " << c.spelling << ", created" << how;
    }
  }
  // A new file's name is in lower case however it was spelled.
  EXPECT_EQ(describe(newHostPath("TWIN\\NEW.TXT", "Twin\\New.Txt")), "Twin/new.txt");
}

TEST_F(HostNameResolution, AFileToReadIsFoundByItsNamePartAsSpelled) {
  for (const char* name : {"Mixed.HTML", "MIXED.HTML",
                           "\xC3\x9C"
                           "BER.HTM",
                           "\xC3\x9C"
                           "ber.HTM"}) {
    std::ofstream(name) << name;
  }
  fs::create_directory("Dir.HTM");
  fs::create_directory("DIR.HTM");
  std::ofstream("Dir.HTM/x.htm") << "mixed";
  std::ofstream("DIR.HTM/x.htm") << "upper";
  const struct {
    std::string name;  // upper-cased, as the file table hands it over
    std::string spelling;
    std::string reading;  // what an open for reading finds
    std::string writing;  // what an open for writing or a create finds
  } cases[] = {
      // The extension in another letter case: the name part as spelled
      // comes before the name upper-cased.
      {"EXACT.TXT", "Exact.TXT", "Exact.Txt", "EXACT.TXT"},
      {"EXACT.TXT", "exact.TXT", "exact.txt", "EXACT.TXT"},
      {"EXACT.TXT", "EXACT.txt", "EXACT.TXT", "EXACT.TXT"},
      {"EXACT.TXT", "eXact.txt", "EXACT.TXT", "EXACT.TXT"},  // no name part spelled so
      {"EXACT.TXT", "", "EXACT.TXT", "EXACT.TXT"},           // no spelling
      {"PAGE.HTM", "page.htm", "Page.Htm", "Page.Htm"},      // one alone, in any case
      {"PAGE.HTM", "PAGE.htm", "Page.Htm", "Page.Htm"},
      {"MIXED.HTML", "Mixed.html", "Mixed.HTML", "MIXED.HTML"},  // more letters than are tried
      {"\x9A"
       "BER.HTM",
       "\x9A"
       "ber.htm",
       "\xC3\x9C"
       "ber.HTM",
       "\xC3\x9C"
       "BER.HTM"},  // Über
      // A directory is typed with its extension: no name part is spelled.
      {"DIR.HTM\\X.HTM", "Dir.htm\\x.htm", "DIR.HTM/x.htm", "DIR.HTM/x.htm"},
  };
  DirectoryIndex index;
  for (const auto& c : cases) {
    for (DirectoryIndex* given : {static_cast<DirectoryIndex*>(nullptr), &index}) {
      const char* how = given != nullptr ? ", indexed" : "";
      EXPECT_EQ(describe(findHostPath(c.name, c.spelling, true, nullptr, given)), c.reading)
          << c.name << " spelled " << c.spelling << ", read" << how;
      EXPECT_EQ(describe(findHostPath(c.name, c.spelling, false, nullptr, given)), c.writing)
          << c.name << " spelled " << c.spelling << ", written" << how;
      EXPECT_EQ(describe(newHostPath(c.name, c.spelling, nullptr, given)), c.writing)
          << c.name << " spelled " << c.spelling << ", created" << how;
    }
  }
}

// The index of a folder notices an entry removed, and knows the entries
// that the program made, but not those that others made since it was read.
TEST_F(HostNameResolution, AnIndexedFolderSeesWhatGoesAndWhatTheProgramMakes) {
  std::ofstream("Gone.txt") << "gone";
  std::ofstream("caf\xC3\xA9.htm") << "page";
  DirectoryIndex index;
  EXPECT_EQ(describe(newHostPath("GONE.TXT", "gone.txt", nullptr, &index)), "Gone.txt");
  fs::remove("Gone.txt");
  EXPECT_EQ(describe(newHostPath("GONE.TXT", "gone.txt", nullptr, &index)), "gone.txt");
  // Made by the program: the index is told.
  std::ofstream("Made.txt") << "made";
  index.added("Made.txt");
  EXPECT_EQ(describe(newHostPath("MADE.TXT", "made.txt", nullptr, &index)), "Made.txt");
  // The base name of a text file comes from the page's host bytes.
  EXPECT_EQ(describe(newHostPath("CAF\x82.TXT", "caf\x82.txt", nullptr, &index)),
            "caf\xC3\xA9.txt");
  // Made by another program since: only a directory read anew finds it.
  std::ofstream("Late.txt") << "late";
  EXPECT_EQ(describe(newHostPath("LATE.TXT", "late.txt", nullptr, &index)), "late.txt");
  index.clear();
  EXPECT_EQ(describe(newHostPath("LATE.TXT", "late.txt", nullptr, &index)), "Late.txt");
}

TEST_F(HostNameResolution, ANewFileGetsItsNameInLowerCase) {
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"NEW.TXT", "new.txt"},
      {"Mixed.Txt", "mixed.txt"},
      {"PAGE.HTM", "Page.Htm"},    // an entry that matches ignoring case is reused
      {"INDEX.HTM", "index.htm"},  // never the entry of a short form
      {"NOTES.HTM", "Notes.htm"},
      {"SUB\\NEW.TXT", "Sub/new.txt"},
      {"CAF\x82.TXT", "caf\xC3\xA9.txt"},
      {"\x90T\x90.TXT", "\xC3\x89t\xC3\x89.txt"},  // only A to Z change case
      // A base the code page cannot hold keeps the bytes of the entry whose
      // base it is: a name outside the code page, one that is not UTF-8.
      {"\xE6\x97\xA5\xE6\x9C\xAC.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"L\xE9GAL.TXT", "L\xE9gal.txt"},
      {"L\xE9GAL", "L\xE9gal"},
      {"\xE6\x97\xA5.TXT", "\xC2\xB5\xC3\xB9\xC3\x91.txt"},  // no entry has that base: its glyphs
      {"LONGDIRE\\NEW.TXT", "longdirectory/new.txt"},
      {"NODIR\\NEW.TXT", "code 3"},
      {"Z:NEW.TXT", "code 15"},
      {"SUB\\", "code 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(newHostPath(c.name, {})), c.expected) << c.name;
}

TEST_F(HostNameResolution, TheSearchHidesDotFilesAndDeliversShortNames) {
  const struct {
    const char* pattern;
    uint8_t attributes;
    const char* expected;
  } cases[] = {
      // Notes.htm keeps its own name, so NOTES.HTML, before it in byte
      // order, gets a numeric tail.
      {"*.HTM", 0,
       "L\xE9gal.htm NOTES~2.HTM Notes.htm Page.Htm RAW\x82.HTM caf\x82.htm index.htm "
       "longname.htm longna~2.htm raw\x82.htm \xE6\x97\xA5\xE6\x9C\xAC.htm"},
      {"N*.*", kAttributeDirectory, "NOTES~2.HTM Notes.htm"},
      {"*.", kAttributeDirectory, "./ ../ Sub/ longdire/"},
      {"S*", 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<DirectoryEntry> found;
    ASSERT_TRUE(searchHostDirectory("", c.pattern, c.attributes, found).ok()) << c.pattern;
    std::string listing;
    for (const DirectoryEntry& entry : found) {
      listing += (listing.empty() ? "" : " ") + entry.name +
                 ((entry.attribute & kAttributeDirectory) != 0 ? "/" : "");
    }
    EXPECT_EQ(listing, c.expected) << c.pattern;
  }
  std::vector<DirectoryEntry> found;
  EXPECT_EQ(searchHostDirectory("nodir", "*.*", 0, found).systemCode, 3);
}

// Every entry of a directory as the search delivers it ("short=host", in
// the byte order of host names), and what the name delivered finds.
TEST(HostShortNames, EachEntryHasAShortNameOfItsOwnThatFindsIt) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {"two long names share a short form",
       {"longfilename1.htm", "longfilename2.htm"},
       "longfile.htm=longfilename1.htm longfi~2.htm=longfilename2.htm"},
      {"three",
       {"longfilename3.htm", "longfilename1.htm", "longfilename2.htm"},
       "longfile.htm=longfilename1.htm longfi~2.htm=longfilename2.htm "
       "longfi~3.htm=longfilename3.htm"},
      {"a tail no entry has yet",
       {"longfilename1.htm", "longfilename2.htm", "longfi~2.htm"},
       "longfile.htm=longfilename1.htm longfi~3.htm=longfilename2.htm longfi~2.htm=longfi~2.htm"},
      {"eleven",
       {"chapter-01.htm", "chapter-02.htm", "chapter-03.htm", "chapter-04.htm", "chapter-05.htm",
        "chapter-06.htm", "chapter-07.htm", "chapter-08.htm", "chapter-09.htm", "chapter-10.htm",
        "chapter-11.htm"},
       "chapter-.htm=chapter-01.htm chapte~2.htm=chapter-02.htm chapte~3.htm=chapter-03.htm "
       "chapte~4.htm=chapter-04.htm chapte~5.htm=chapter-05.htm chapte~6.htm=chapter-06.htm "
       "chapte~7.htm=chapter-07.htm chapte~8.htm=chapter-08.htm chapte~9.htm=chapter-09.htm "
       "chapt~10.htm=chapter-10.htm chapt~11.htm=chapter-11.htm"},
      {"an 8.3 name keeps its name before a long name earlier in byte order",
       {"index.htm", "INDEX.HTML"},
       "INDEX~2.HTM=INDEX.HTML index.htm=index.htm"},
      {"without regard to case",
       {"Notes.html", "notes.HTML"},
       "Notes.htm=Notes.html notes~2.HTM=notes.HTML"},
      // An Ä in UTF-8, and the byte of Ä in the code page: the name as the
      // code page's Ä is the first, the host name its own form is.
      {"names the same in code page 437",
       {"\xC3\x84.htm", "\x8E.htm"},
       "\x8E~2.htm=\x8E.htm \x8E.htm=\xC3\x84.htm"},
      {"bytes a typed name cannot hold",
       {"a,b.htm", "a b.htm", "a*b.htm", " lead.htm"},
       "lead.htm= lead.htm ab.htm=a b.htm a_b.htm=a*b.htm a_b~2.htm=a,b.htm"},
      {"more dots", {"jquery.min.htm", "a.b.htm"}, "ab.htm=a.b.htm jquerymi.htm=jquery.min.htm"},
      {"a directory", {"pages.html/", "pages.htm"}, "pages.htm=pages.htm pages~2.htm/=pages.html"},
      {"names that differ only in letter case",
       {"index.htm", "INDEX.HTM", "Index.htm"},
       "INDEX.HTM=INDEX.HTM Index.htm=Index.htm index.htm=index.htm"},
      {"names that differ only in letter case, their extensions too",
       {"index.htm", "INDEX.htm", "Index.HTM"},
       "INDEX.htm=INDEX.htm Index.HTM=Index.HTM index.htm=index.htm"},
      // A name part typed opens the one with the extension as the program
      // spells it; the others take tails after every other entry.
      {"names that differ only in the letter case of their extensions",
       {"index.htm", "index.HTM", "index.Htm", "index.html"},
       "index~3.HTM=index.HTM index~4.Htm=index.Htm index.htm=index.htm index~2.htm=index.html"},
      {"none of them spelled as the program spells it",
       {"PAGE.HTM", "PAGE.Htm", "page.HTM"},
       "PAGE.HTM=PAGE.HTM PAGE~2.Htm=PAGE.Htm page.HTM=page.HTM"},
      {"UTF-8 names that differ only in letter case",
       {"\xC3\x9C.htm", "\xC3\x9C.HTM",
        "\xC3\x9C"
        "BER.htm",
        "\xC3\x9C"
        "ber.HTM",
        "\xC3\x9C"
        "ber.htm"},
       "\x9A~2.HTM=\xC3\x9C.HTM \x9A.htm=\xC3\x9C.htm \x9A"
       "BER.htm=\xC3\x9C"
       "BER.htm "
       "\x9A"
       "ber~2.HTM=\xC3\x9C"
       "ber.HTM \x9A"
       "ber.htm=\xC3\x9C"
       "ber.htm"},
      {"names alike in code page 437 but for their bytes and the case of their extensions",
       {"\xC3\x84.HTM", "\x8E.htm"},
       "\x8E.htm=\x8E.htm \x8E~2.HTM=\xC3\x84.HTM"},
      {"groups of long names that share their first 8 characters",
       {"page00000.htm", "page00001.htm", "page00002.htm", "page00003.htm", "page00004.htm",
        "page00005.htm", "page00006.htm", "page00007.htm", "page00008.htm", "page00009.htm",
        "page00010.htm", "page00011.htm", "page00~3x.htm", "page0~12.htm"},
       "page0000.htm=page00000.htm page00~2.htm=page00001.htm page00~3.htm=page00002.htm "
       "page00~4.htm=page00003.htm page00~5.htm=page00004.htm page00~6.htm=page00005.htm "
       "page00~7.htm=page00006.htm page00~8.htm=page00007.htm page00~9.htm=page00008.htm "
       "page0~10.htm=page00009.htm page0001.htm=page00010.htm page0~11.htm=page00011.htm "
       "page0~13.htm=page00~3x.htm page0~12.htm=page0~12.htm"},
      {"host names alike in their first 16 bytes, and one that begins another",
       {"a-very-long-name-two.htm", "a-very-long-name-one.htm", "a-very-long-name-1.htm", "abc",
        "abc.htm"},
       "a-very-l.htm=a-very-long-name-1.htm a-very~2.htm=a-very-long-name-one.htm "
       "a-very~3.htm=a-very-long-name-two.htm abc=abc abc.htm=abc.htm"},
      {"a name outside the code page",
       {"\xE6\x97\xA5\xE6\x9C\xAC.htm"},
       "\xE6\x97\xA5\xE6\x9C\xAC.htm=\xE6\x97\xA5\xE6\x9C\xAC.htm"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch("htm2txt-short");
    ASSERT_FALSE(scratch.path().empty());
    for (const std::string& name : c.names) {
      if (name.ends_with("/")) {
        fs::create_directory(scratch.path() / name.substr(0, name.size() - 1));
      } else {
        std::ofstream(scratch.path() / name) << name;
      }
    }
    const std::string directory = scratch.path().string();
    std::vector<DirectoryEntry> found;
    ASSERT_TRUE(searchHostDirectory(directory, "*.*", kAttributeDirectory, found).ok()) << c.what;
    std::string listing;
    for (const DirectoryEntry& entry : found) {
      if (entry.name == "." || entry.name == "..") continue;
      // As the file table hands it over: upper-cased, spelled as typed.
      const std::string typed = cp437PathOf(directory) + "\\" + entry.name;
      const HostPath path = findHostPath(upperCased(typed), typed, true);
      const std::string host =
          path.status.ok() ? fs::path(path.path).filename().string() : "not found";
      listing += (listing.empty() ? "" : " ") + entry.name +
                 ((entry.attribute & kAttributeDirectory) != 0 ? "/" : "") + "=" + host;
      // As the program hands a page over: the name part typed as listed,
      // its own ".htm" after it.
      if (entry.name.size() > 4 && upperCased(entry.name.substr(entry.name.size() - 4)) == ".HTM") {
        const std::string page = typed.substr(0, typed.size() - 4) + ".htm";
        const HostPath asPage = findHostPath(upperCased(page), page, true);
        const std::string pageHost =
            asPage.status.ok() ? fs::path(asPage.path).filename().string() : "not found";
        if (pageHost != host) listing += " (its name part opens " + pageHost + ")";
      }
    }
    EXPECT_EQ(listing, c.expected) << c.what;
  }
}

// A folder listed (every entry delivered, unless a case says how many),
// then changed, then a name typed at the prompt: the page it opens and the
// text file it writes, as the program hands both over (upper-cased, spelled
// as typed), with the names listed. A change is "+NAME" (made), "-NAME"
// (removed) or "OLD>NEW" (renamed); a name ending in "/" is a directory.
TEST(HostListedNames, AShortNameAsListedOpensTheEntryListedUnderIt) {
  const std::vector<std::string> longNames = {"longfilename1.htm", "longfilename2.htm",
                                              "longfilename1.txt", "longfilename2.txt"};
  const std::vector<std::string> threeLongNames = {"longfilename1.htm", "longfilename2.htm",
                                                   "longfilename3.htm"};
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> changes;
    std::string typed;
    std::string page;  // what the page opens, relative to the folder
    std::string text;  // where the text file is made
    size_t delivered = SIZE_MAX;
  } cases[] = {
      {"nothing changed", longNames, {}, "longfi~2", "longfilename2.htm", "longfi~2.txt"},
      {"a new entry sorted before",
       longNames,
       {"+longfilename0.htm"},
       "longfi~2",
       "longfilename2.htm",
       "longfi~2.txt"},
      {"a new entry sorted before, the first name",
       longNames,
       {"+longfilename0.htm"},
       "LONGFILE",
       "longfilename1.htm",
       "longfile.txt"},
      {"a new entry sorted after",
       longNames,
       {"+longfilename3.htm"},
       "longfi~2",
       "longfilename2.htm",
       "longfi~2.txt"},
      // An 8.3 name keeps its own: the folder as it is now would give the
      // long name another tail.
      {"a new entry of the very name listed",
       longNames,
       {"+LONGFI~2.HTM", "+LONGFI~2.TXT"},
       "longfi~2",
       "longfilename2.htm",
       "LONGFI~2.TXT"},
      {"the entry removed",
       threeLongNames,
       {"-longfilename2.htm"},
       "longfi~2",
       "code 2",
       "longfi~2.txt"},
      {"the entry removed, another listed",
       threeLongNames,
       {"-longfilename2.htm"},
       "longfi~3",
       "longfilename3.htm",
       "longfi~3.txt"},
      {"the entry renamed",
       threeLongNames,
       {"longfilename2.htm>longfilename9.htm"},
       "longfi~2",
       "code 2",
       "longfi~2.txt"},
      {"another entry renamed before it",
       threeLongNames,
       {"longfilename3.htm>longfilename0.htm"},
       "longfi~2",
       "longfilename2.htm",
       "longfi~2.txt"},
      {"another entry renamed to its host name",
       threeLongNames,
       {"-longfilename2.htm", "longfilename3.htm>longfilename2.htm"},
       "longfi~2",
       "longfilename2.htm",
       "longfi~2.txt"},
      {"a name typed in full",
       longNames,
       {"+longfilename0.htm"},
       "longfilename1",
       "longfilename1.htm",
       "longfilename1.txt"},
      // Never listed: the short names of the folder as it is now.
      {"a short name never listed",
       longNames,
       {"+longfilename0.htm"},
       "longfi~3",
       "longfilename2.htm",
       "longfi~3.txt"},
      {"a short name found but not delivered",
       longNames,
       {"+longfilename0.htm"},
       "longfi~2",
       "longfilename1.htm",
       "longfi~2.txt",
       1},
      // LongFile.htm and longfi~2.htm; the new entry would take LONGFILE.
      {"twins differing only in case",
       {"LongFileName1.htm", "longfilename1.htm"},
       {"+LONGFILENAME0.htm"},
       "longfi~2",
       "longfilename1.htm",
       "longfi~2.txt"},
      {"twins differing only in case, the first",
       {"LongFileName1.htm", "longfilename1.htm"},
       {"+LONGFILENAME0.htm"},
       "longfile",
       "LongFileName1.htm",
       "longfile.txt"},
      // index.html is index~2.htm, index.HTM index~3.HTM; index.htmx would
      // take index~3 from it.
      {"twins differing only in the case of their extensions",
       {"index.htm", "index.HTM", "index.html"},
       {"+index.htmx"},
       "index~3",
       "index.HTM",
       "index~3.txt"},
      // A directory listed by its short name holds both files.
      {"a directory",
       {"longdirectory1.htm/", "longdirectory2.htm/", "longdirectory2.htm/page.htm"},
       {"+longdirectory0.htm/"},
       "longdi~2.htm\\page",
       "longdirectory2.htm/page.htm",
       "longdirectory2.htm/page.txt"},
      {"the folder typed another way",
       longNames,
       {"+longfilename0.htm"},
       ".\\longfi~2",
       "./longfilename2.htm",
       "./longfi~2.txt"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch("htm2txt-listed");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path folder = scratch.path();
    const auto make = [&](const std::string& name) {
      if (name.ends_with("/")) {
        fs::create_directory(folder / name.substr(0, name.size() - 1));
      } else {
        std::ofstream(folder / name) << name;
      }
    };
    for (const std::string& name : c.names) make(name);
    ListedNames listed;
    std::vector<DirectoryEntry> found;
    ASSERT_TRUE(
        searchHostDirectory(folder.string(), "*.HTM", kAttributeDirectory, found, &listed).ok())
        << c.what;
    listed.markDelivered(std::min(c.delivered, found.size()));
    for (const std::string& change : c.changes) {
      const size_t arrow = change.find('>');
      if (change[0] == '+') {
        make(change.substr(1));
      } else if (change[0] == '-') {
        fs::remove(folder / change.substr(1));
      } else {
        fs::rename(folder / change.substr(0, arrow), folder / change.substr(arrow + 1));
      }
    }
    const std::string typed = cp437PathOf(folder.string()) + "\\" + c.typed;
    const auto relative = [&](const HostPath& path) {
      if (!path.status.ok()) return "code " + std::to_string(path.status.systemCode);
      return path.path.substr(folder.string().size() + 1);
    };
    const std::string page = typed + ".htm";
    const std::string text = typed + ".txt";
    EXPECT_EQ(relative(findHostPath(upperCased(page), page, true, &listed)), c.page) << c.what;
    EXPECT_EQ(relative(newHostPath(upperCased(text), text, &listed)), c.text) << c.what;
    // A text file is opened by its name only, never by a short name,
    // listed or not (longfilename2.txt is longfi~2.txt).
    EXPECT_EQ(relative(findHostPath(upperCased(text), text, false, &listed)),
              fs::exists(folder / c.text) ? c.text : "code 2")
        << c.what;
  }
}

}  // namespace
}  // namespace htm2txt
