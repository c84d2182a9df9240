/*
 * Checks the functions that match, test and shorten DOS names, mostly by tables of inputs with
 * their expected results. The table that hands out short names for a whole directory is also
 * compared with a plain search written here, which works out the same answers entry by entry. Both
 * take the kept names first and then the given names in order, because a given name's result
 * depends on what was taken before it. Builders of numbered, joined and interleaved lists make
 * directories large enough to reach tails of several digits.
 */
#include "base/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

// The rows treat the name part and the extension apart. A question mark also matches the end of
// its part, so "A?.HTM" takes "A.HTM", yet "*.h?m" refuses "page.hm": the question mark uses up
// the m and nothing is left for the pattern's own m. A lone "*" asks for an empty extension and so
// refuses "INDEX.HTM", while "*.*" takes names with no dot or with several.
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
    // The loop goes on after a failed row, so the message has to name both strings to tell which
    // row it was.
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
      {"a.b.c", false},   // two dots, however short the last part
      {"v1.0.2", false},  // a directory named by its version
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

// Blanks and all dots but the last are dropped before the name part is cut to 8 characters and the
// extension to 3. "jquery.min.htm" becomes "jquerymin" and "htm", then "jquerymi.htm". Characters
// a short name can't hold turn into underscores, a name part left empty becomes a single
// underscore, and an empty extension loses its dot.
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
      {"a.b.c", "ab.c"},
      {"v1.0.2", "v10.2"},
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
    // The two directory links stay as they are although isShortName refuses them, hence the
    // exception. Building a std::string makes the comparison one of characters, not of pointers.
    EXPECT_TRUE(c.name == std::string(".") || c.name == std::string("..") || isShortName(c.form))
        << c.form;
  }
}

// The tilde and digits must fit in the 8 characters of the name part, so the stem gives way: "~10"
// leaves five characters of "longfile", "~1234567" leaves none of "x". A stem that is short
// enough, as in "ab~2.htm", stays whole.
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

// The short names of a directory as one search for each entry gives them,
// for comparison: the names kept, then for each other one its short form
// or, from the lowest tail that its own short form has not tried yet, the
// first tailed form that no entry has. A search of one short form passes
// again over every tail that others with the same stem took.
std::vector<std::string> referenceShortNames(const std::vector<std::string>& kept,
                                             const std::vector<std::string>& given) {
  // Only a to z change. Code page bytes fall outside that range whether char is signed or not, so
  // \x82 and \x90 remain different letters.
  const auto upper = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  };
  // Holds upper-cased names, so names that differ only in case clash. All kept names go in before
  // the first given one is handled and therefore win over it.
  std::unordered_set<std::string> taken;
  for (const std::string& name : kept) taken.insert(upper(name));
  // The next tail to try, by upper-cased short form and not by stem. Names of another form with
  // the same stem start again at 2 and step over the tails already taken.
  std::unordered_map<std::string, unsigned> nextTail;
  std::vector<std::string> names;
  for (const std::string& name : given) {
    std::string form = shortForm(name);
    std::string key = upper(form);
    if (taken.count(key) != 0) {
      // The plain form counts as the first, so tails begin at 2. The reference lets the loop
      // advance the stored number. Going on from there still finds the lowest free tail, because
      // names are never removed from the taken set.
      unsigned& tail = nextTail.try_emplace(key, 2).first->second;
      do {
        // Each try starts from the untailed form; adding to the last try would turn "ab~9" into
        // "ab~9~10". The result keeps this entry's own letter case, and only the key is
        // upper-cased.
        form = withNumericTail(shortForm(name), tail++);
        key = upper(form);
      } while (taken.count(key) != 0);
    }
    taken.insert(std::move(key));
    names.push_back(std::move(form));
  }
  return names;
}

std::vector<std::string> tableShortNames(const std::vector<std::string>& kept,
                                         const std::vector<std::string>& given) {
  ShortNameTable table;
  // The kept names must all be in the table before the first give, as in the reference, or a given
  // name could receive one of them.
  for (const std::string& name : kept) table.keep(name);
  std::vector<std::string> names;
  for (const std::string& name : given) names.push_back(table.give(name));
  return names;
}

// The digits of the longest numeric tail among short names.
size_t longestTail(const std::vector<std::string>& names) {
  size_t longest = 0;
  for (const std::string& name : names) {
    // Without a dot, find gives npos and substr returns the whole name.
    const std::string part = name.substr(0, name.find('.'));
    const size_t tilde = part.rfind('~');
    // In "pa~17759" the tilde is at index 2 of 8 characters, which gives 5.
    if (tilde != std::string::npos) longest = std::max(longest, part.size() - tilde - 1);
  }
  return longest;
}

// count names made of a format with one number, from first on.
std::vector<std::string> numbered(const char* format, int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    // Room for 63 characters and the terminating zero; snprintf would cut a longer name. The
    // format must take exactly one int.
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> names;
  for (const std::vector<std::string>& list : lists)
    names.insert(names.end(), list.begin(), list.end());
  return names;
}

// One from each list in turn, until all are used.
std::vector<std::string> interleaved(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> names;
  for (size_t i = 0;; ++i) {
    const size_t before = names.size();
    for (const std::vector<std::string>& list : lists) {
      if (i < list.size()) names.push_back(list[i]);
    }
    // A round that adds nothing means all lists are used up. Lists of three and one entries give
    // a0, b0, a1, a2.
    if (names.size() == before) return names;
  }
}

TEST(ShortNameTable, GivesTheLowestFreeTailAsASearchForEachEntryDoes) {
  // The row of "x.htm%05d" names cuts each extension to "htm", so all 10,200 entries want "x.htm":
  // the first gets it and the last gets "x~10200.htm", a tail of five digits.
  const struct {
    const char* what;
    std::vector<std::string> kept;
    std::vector<std::string> given;
    size_t tailDigits;  // the longest tail the row reaches
  } cases[] = {
      {"groups of 10 sharing their first 8 characters", {}, numbered("page%05d.htm", 0, 2000), 4},
      {"the same in both cases and with longer extensions",
       {},
       interleaved({numbered("PAGE%05d.HTML", 0, 700), numbered("page%05d.htm", 0, 700),
                    numbered("Page%05d.Htmx", 300, 700)}),
       4},
      {"one short form with tails beyond 9, 99, 999 and 9999",
       {},
       numbered("x.htm%05d", 0, 10200),
       5},
      // xyz.htm cuts to the name part of xy.htm for tails of five digits,
      // and to that of xyzwvu.htm for fewer.
      {"short forms that share their stems at some tail lengths only",
       numbered("xyz~%d.htm", 2, 9000),
       interleaved({numbered("xy.htm%05d", 0, 10100), numbered("xyz.htm%05d", 0, 1500),
                    numbered("xyzwvu.htm%05d", 0, 1500), numbered("xyzwvuts%03d", 0, 900)}),
       5},
      {"kept names that look like tails, and long names whose short forms do",
       joined({{"page00~2.htm", "PAGE0~10.HTM", "page~100.htm", "pag~1000.htm", "page00~9.htm"},
               numbered("page0~%d.htm", 12, 40)}),
       interleaved({numbered("page%05d.htm", 0, 1200), numbered("page00~%dx.htm", 3, 20),
                    numbered("page0~%d0.htm", 50, 40), numbered("p~%d.htm", 1, 30)}),
       4},
      {"names without an extension, and short name parts",
       {"ab~2", "AB~3"},
       interleaved({numbered("ab%05d", 0, 500), numbered("ab.%05d", 0, 500),
                    numbered("a b%d.htm", 0, 500), numbered("readme%04d", 0, 500)}),
       3},
      {"code page letters, which have no case here",
       {"caf\x82~2.htm"},
       interleaved({numbered("caf\x82%05d.htm", 0, 400), numbered("CAF\x82%05d.HTM", 0, 400),
                    numbered("CAF\x90%05d.HTM", 0, 400)}),
       3},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> expected = referenceShortNames(c.kept, c.given);
    const std::vector<std::string> names = tableShortNames(c.kept, c.given);
    // The loop below indexes both lists, so a difference in size has to end the test here.
    ASSERT_EQ(names.size(), expected.size()) << c.what;
    for (size_t i = 0; i < names.size(); ++i) {
      // Stops at the first difference, since one wrong tail can shift many of the names after it.
      ASSERT_EQ(names[i], expected[i]) << c.what << ": entry " << i << ", " << c.given[i];
    }
    // Makes sure the row really reaches the tail length it is meant for; with shorter tails the
    // comparison could pass without trying it.
    EXPECT_GE(longestTail(names), c.tailDigits) << c.what;
  }
}

TEST(ShortNameTable, GroupsSharingTheirFirstCharactersTakeTailsInTurn) {
  ShortNameTable table;
  std::unordered_map<std::string, std::string> shortNames;
  for (const std::string& name : numbered("page%05d.htm", 0, 20000)) {
    shortNames[name] = table.give(name);
  }
  // Of the first 10,000 names, 1,000 get their plain form and 9,000 a tail. One-digit tails serve
  // 80 of these (8 for each stem page00 to page09), two-digit tails 90 and three-digit tails 900.
  // The other 7,930 count up from 1000, so page09999.htm ends at 8929.
  const struct {
    const char* name;
    const char* shortName;
  } cases[] = {
      {"page00000.htm", "page0000.htm"}, {"page00001.htm", "page00~2.htm"},
      {"page00009.htm", "page0~10.htm"}, {"page00010.htm", "page0001.htm"},
      {"page00011.htm", "page0~11.htm"}, {"page00099.htm", "page0~91.htm"},
      {"page00999.htm", "page~901.htm"}, {"page01001.htm", "page01~2.htm"},
      {"page09999.htm", "pag~8929.htm"}, {"page10009.htm", "page1~10.htm"},
      {"page19999.htm", "pa~17759.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortNames[c.name], c.shortName) << c.name;
}

TEST(ShortNameTable, GivesTheLowestFreeTailInRandomDirectories) {
  // Pieces of names that clash often: few letters, both cases, tails,
  // blanks and dots, code page bytes, extensions of every length.
  const char* pieces[] = {"a", "A",  "b",  "ab",  "AB", "page", "PAGE", "0",    "1",    "9",
                          "~", "~1", "~2", "~10", " ",  ".",    "..",   "\x82", "\x90", "*"};
  const char* endings[] = {"", ".htm", ".HTM", ".html", ".h", ".~1", ".a b", "."};
  // The fixed seed gives the same directories on each run, so a failing directory number can be
  // found again.
  std::mt19937 random(18);
  // The standard fixes the output of mt19937 but not that of its distributions, so the remainder
  // keeps the picks alike on all libraries.
  const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
  for (int directory = 0; directory < 400; ++directory) {
    std::vector<std::string> kept;
    std::vector<std::string> given;
    // The first 380 directories have up to 60 entries; the last 20 may have up to 3,000, for
    // longer tails.
    const size_t entries = 1 + pick(directory < 380 ? 60 : 3000);
    for (size_t i = 0; i < entries; ++i) {
      std::string name;
      for (size_t length = 1 + pick(6); length > 0; --length)
        name += pieces[pick(std::size(pieces))];
      name += endings[pick(std::size(endings))];
      // These two can come from a lone dot piece, and shortForm would return them unchanged, not
      // as a short name.
      if (name == "." || name == "..") continue;
      // Short names are kept, as an entry's own, or given, as a second
      // entry the same to the byte is.
      (isShortName(name) && pick(4) != 0 ? kept : given).push_back(name);
    }
    const std::vector<std::string> expected = referenceShortNames(kept, given);
    const std::vector<std::string> names = tableShortNames(kept, given);
    ASSERT_EQ(names, expected) << "directory " << directory;
  }
}

}  // namespace
}  // namespace htm2txt
