// The old system's 8.3 file names: short forms of long names, and the
// wildcard matching of its directory search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace htm2txt {

// Whether a name is an 8.3 name that can be typed as it is listed: a name
// part of 1 to 8 bytes, then nothing, or a dot and an extension of 1 to 3
// bytes; no other dot, no blank (one at the end of a part would not show,
// and a typed name loses its leading ones), and none of the bytes that a
// typed name cannot hold as they are: the wildcards "*" and "?", the
// separators "\" and "/", the drive's ":", the "," that ends a typed value
// and the '"' that starts a quoted one; nor a tab or line feed first, which
// a typed name loses too.
bool isShortName(std::string_view name);

// The short form of a name: the name itself when it is a short name, else
// the 8.3 name that the old PC's long-name file systems made of it before
// they gave it a numeric tail: the extension is what follows the last dot,
// the name part what comes before it, each without dots and blanks, with
// every byte that a short name cannot hold made "_", cut to 3 and to 8
// bytes; a name part left empty is "_". "." and ".." are themselves.
std::string shortForm(std::string_view name);

// A short form with the numeric tail "~n" at the end of its name part, cut
// so that the tail fits within 8 bytes: "longfi~2.htm" for the second name
// whose short form is "longfile.htm".
std::string withNumericTail(std::string_view form, unsigned n);

// The short names of one directory's entries, unique without regard to the
// letter case of A to Z. The entries that keep a short name of their own
// are told first; then each other entry, in the directory's order, is
// given its short form where no entry has it yet, else the form with the
// lowest numeric tail from 2 on that no entry has. Each call costs about
// the same however many entries came before: a tail that a search passed
// over is never looked at again, also where many short forms share the
// name part that their tails leave ("page0000.htm" and "page0001.htm"
// both have "page00~2.htm").
class ShortNameTable {
 public:
  // Room for the short names of this many entries.
  explicit ShortNameTable(size_t entries = 0);

  // Takes shortName, which an entry keeps as its own; false where another
  // entry has kept it already, letter case aside.
  bool keep(std::string_view shortName);

  // The short name of an entry of this name, taken from then on.
  std::string give(std::string_view name);

 private:
  // A short name upper-cased, as a key: its bytes, of which there are at
  // most 15 (8, a dot and 3, or a tail of up to 10 digits with its "~" and
  // the dot and 3), and their number in the last byte.
  struct Key {
    uint64_t words[2];
    bool operator==(const Key&) const = default;
  };
  // The key of bytes, a short name of at most 15 of them.
  static Key keyOf(const char* bytes, size_t size);
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const uint64_t mixed = key.words[0] * 0x9E3779B97F4A7C15u ^ key.words[1];
      return static_cast<size_t>(mixed ^ mixed >> 31);
    }
  };

  // The tails that short forms with the same name part for tails of one
  // digit (with the tail 1 in its place) can have.
  struct Stem {
    unsigned digits = 1;  // the fewest digits with a tail that may be free
    uint64_t next = 2;    // the lowest tail of one digit that may be free
  };

  std::unordered_set<Key, KeyHash> taken_;
  std::unordered_map<Key, Stem, KeyHash> stems_;
  // For the name part and extension that tails of two or more digits leave
  // (with the tail 10, 100... in its place), the lowest tail of that many
  // digits that may be free: every lower one is taken.
  std::unordered_map<Key, uint64_t, KeyHash> nextTail_;
  // The last short form that needed a tail, its stem, and the lowest tail
  // that may be free among those of lastLowest_'s digits (null until a
  // search reached two digits).
  Key lastForm_{};
  Stem* lastStem_ = nullptr;
  uint64_t* lastNext_ = nullptr;
  uint64_t lastLowest_ = 0;
};

// Whether name matches pattern (the last component of a search pattern) as
// the old system's directory search matches: the name part (up to the first
// dot) and the extension part (after it) separately, "*" matching the rest
// of its part, "?" any one character or none at the end of the part,
// letters without regard to case. A pattern without a dot matches only
// names without an extension, as it did there. The entries "." and ".."
// are all name part, without an extension.
bool matchesPattern(std::string_view pattern, std::string_view name);

}  // namespace htm2txt
