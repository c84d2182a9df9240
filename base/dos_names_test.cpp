#include "base/dos_names.h"

#include <optional>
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

TEST(ShortForm, CutsTheNameToEightAndTheExtensionToThree) {
  const struct {
    const char* name;
    std::optional<std::string> form;
  } cases[] = {
      {"index.html", "index.htm"},
      {"verylongname.htm", "verylong.htm"},
      {"readme", "readme"},
      {"longername", "longerna"},
      {"a.b.c", std::nullopt},
      {".", "."},
      {"..", std::nullopt},
      {"x.", "x."},
      {"caf\x82.html", "caf\x82.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortForm(c.name), c.form) << c.name;
}

}  // namespace
}  // namespace htm2txt
