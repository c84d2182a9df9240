#include "base/dos_names.h"

#include <string>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

TEST(MatchesPattern, MatchesAsTheOldDirectorySearchDid) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.htm", "INDEX.HTM", true},
      {"*.htm", "index.htm", true},
      {"*.HTM", "Index.Htm", true},
      {"*.htm", "index.html", false},
      {"*.htm", "index.ht", false},
      {"*.htm", "a.b.htm", false},
      {"*.*", "README", true},
      {"*.*", "a.b.htm", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "INDEX.HTM", false},
      {"*", ".", true},
      {"*", "..", true},
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"A?.HTM", "A.HTM", true},
      {"A?.HTM", "AB.HTM", true},
      {"A?.HTM", "ab.htm", true},
      {"A?.HTM", "ABC.HTM", false},
      {"A?.HTM", "B.HTM", false},
      {"*.ht?", "page.ht", true},
      {"*.h?m", "page.hm", false},
      {"A*Z.TXT", "ABC.TXT", true},  // "*" takes the rest of its part
      {"INDEX.HTM", "index.htm", true},
      {"INDEX", "INDEX.HTM", false},
      {"INDEX.HTM", "INDEX", false},
      {"CAF\x82.HTM", "caf\x82.htm", true},
      {"CAF\x90.HTM", "caf\x82.htm", false},  // only ASCII letters have a case
      {"", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(ShortName, IsAnEightThreeNameThatCanBeTypedAsItIsListed) {
  const struct {
    const char* name;
    bool shortName;
  } cases[] = {
      {"INDEX.HTM", true},
      {"index.htm", true},
      {"a.b", true},
      {"readme", true},
      {"12345678.123", true},
      {"caf\x82.htm", true},
      {"pa\x03g\x0ae.htm", true},  // codes the keyboard types, inside the name
      {"a+b=c.htm", true},
      {"123456789.htm", false},
      {"index.html", false},
      {"a.b.htm", false},
      {"x.", false},
      {".htm", false},
      {"", false},
      {".", false},
      {"..", false},
      {"a b.htm", false},
      {"ab .htm", false},  // the blank would not show
      {" ab.htm", false},  // typed, it would be dropped
      {"\tab.htm", false},
      {"\nab.htm", false},
      {"a*.htm", false},
      {"a?.htm", false},
      {"a\\b.htm", false},
      {"a:b.htm", false},
      {"a,b.htm", false},
      {"\"ab.htm", false},
      {"ab.h,m", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isShortName(c.name), c.shortName) << c.name;
}

TEST(ShortForm, IsTheNameItselfOrMadeOfItAsTheLongNameSystemsDid) {
  const struct {
    const char* name;
    const char* form;
  } cases[] = {
      {"INDEX.HTM", "INDEX.HTM"},
      {"readme", "readme"},
      {"index.html", "index.htm"},
      {"verylongname.htm", "verylong.htm"},
      {"longername", "longerna"},
      {"reference-manual.html", "referenc.htm"},
      {"chapter-one.htm", "chapter-.htm"},
      {"a.b.htm", "ab.htm"},  // the last dot starts the extension
      {"jquery.min.htm", "jquerymi.htm"},
      {"archive.tar.gz", "archivet.gz"},
      {"x.", "x"},
      {"x.verylong", "x.ver"},
      {"chapter one.htm", "chaptero.htm"},
      {" lead.htm", "lead.htm"},
      {"\tx.htm", "x.htm"},
      {"a*b?.htm", "a_b_.htm"},
      {"a,b:c.h\"t", "a_b_c.h_t"},
      {"....htm", "_.htm"},
      {"caf\x82-au-lait.html", "caf\x82-au-.htm"},
      {".", "."},
      {"..", ".."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortForm(c.name), c.form) << c.name;
    EXPECT_TRUE(c.name == std::string(".") || c.name == std::string("..") || isShortName(c.form))
        << c.form;
  }
}

TEST(ShortForm, ANumericTailTakesTheEndOfTheNamePart) {
  const struct {
    const char* form;
    unsigned n;
    const char* tailed;
  } cases[] = {
      {"longfile.htm", 2, "longfi~2.htm"}, {"longfile.htm", 10, "longf~10.htm"},
      {"ab.htm", 2, "ab~2.htm"},           {"readme", 3, "readme~3"},
      {"longname", 4, "longna~4"},         {"x", 1234567, "~1234567"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withNumericTail(c.form, c.n), c.tailed) << c.form << " " << c.n;
  }
}

}  // namespace
}  // namespace htm2txt
