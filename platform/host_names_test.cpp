#include "platform/host_names.h"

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
      "\xED\xA0\x80",             // a surrogate
      "\xF4\x90\x80\x80",         // beyond the last code point
      "price\xE2\x82\xAC.htm",    // the euro sign is not in the code page
      "caf\xC3\xA9\xE2\x82\xAC",  // one missing character keeps the whole name
      "\xE2\x98\xBA.htm",         // the face glyph of code 1 is no name character
  };
  for (const char* name : cases) EXPECT_EQ(hostNameToCp437(name), name) << name;
}

// A scratch directory, made current, with the host entries a case names.
class HostNameResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    saved_ = fs::current_path();
    fs::current_path(root_);
    for (const char* name :
         {"Notes.htm", "NOTES.HTML", "index.html", "Page.Htm", "EXACT.TXT", "exact.txt",
          "Exact.Txt", "other.txt", "Other.TXT", "longnameone.htm", "longnametwo.htm",
          "caf\xC3\xA9.htm", "RAW\x82.HTM", "raw\x82.htm", ".hidden.htm"}) {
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
    EXPECT_EQ(describe(findHostPath(c.name, c.byShortForm)), c.expected)
        << c.name << (c.byShortForm ? " reading" : " writing");
  }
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
      {"LONGDIRE\\NEW.TXT", "longdirectory/new.txt"},
      {"NODIR\\NEW.TXT", "code 3"},
      {"Z:NEW.TXT", "code 15"},
      {"SUB\\", "code 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(newHostPath(c.name)), c.expected) << c.name;
}

TEST_F(HostNameResolution, TheSearchHidesDotFilesAndMatchesShortForms) {
  const struct {
    const char* pattern;
    uint8_t attributes;
    const char* expected;
  } cases[] = {
      {"*.HTM", 0,
       "NOTES.HTML Notes.htm Page.Htm RAW\x82.HTM caf\x82.htm index.html "
       "longnameone.htm longnametwo.htm raw\x82.htm"},
      {"N*.*", kAttributeDirectory, "NOTES.HTML Notes.htm"},
      {"*.", kAttributeDirectory, "./ ../ Sub/ longdirectory/"},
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

}  // namespace
}  // namespace htm2txt
