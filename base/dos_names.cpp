#include "base/dos_names.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/pc_codes.h"

namespace htm2txt {

namespace {

struct NameParts {
  std::string_view name;
  std::string_view extension;
};

// The name part runs to the first dot; the extension part is the rest. The
// directory's own entries "." and ".." are all name part, as the old system
// stored them.
NameParts namePartsOf(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// One part of the pattern against one part of the name, both padded with
// blanks to the same width: "*" turns the rest of the pattern part into
// "?", and "?" matches any character, a padding blank included.
bool partMatches(std::string_view pattern, std::string_view part) {
  const size_t width = std::max(pattern.size(), part.size());
  bool star = false;
  for (size_t i = 0; i < width; ++i) {
    if (!star && i < pattern.size() && pattern[i] == '*') star = true;
    if (star) continue;
    const uint8_t p = i < pattern.size() ? static_cast<uint8_t>(pattern[i]) : ' ';
    const uint8_t n = i < part.size() ? static_cast<uint8_t>(part[i]) : ' ';
    if (p == '?') continue;
    if (upperAscii(p) != upperAscii(n)) return false;
  }
  return true;
}

// The bytes that a short name holds nowhere (see isShortName).
bool cannotStandInShortName(char c) {
  static constexpr auto kCannot = [] {
    std::array<bool, 256> cannot{};
    for (const char byte : {' ', '.', '*', '?', '\\', '/', ':', ',', '"'}) {
      cannot[static_cast<uint8_t>(byte)] = true;
    }
    return cannot;
  }();
  return kCannot[static_cast<uint8_t>(c)];
}

// One part of a long name made fit for a short one, written at out: its
// dots and blanks dropped, and, in a name part, the tabs and line feeds it
// would start with; every other byte that cannot stand in a short name
// made "_"; cut to width bytes. Gives the number of bytes written.
size_t writeShortPart(char* out, std::string_view part, size_t width, bool namePart) {
  size_t size = 0;
  for (const char c : part) {
    if (size == width) break;
    if (c == ' ' || c == '.') continue;
    if (namePart && size == 0 && (c == kTabByte || c == kLineFeed)) continue;
    out[size++] = cannotStandInShortName(c) ? '_' : c;
  }
  return size;
}

// Writes the short form with a numeric tail at out, which has room for 11
// bytes more than the form; gives the number of bytes written.
size_t writeWithNumericTail(char* out, std::string_view form, uint64_t n) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const size_t dot = std::min(form.find('.'), form.size());
  const size_t kept = std::min(dot, 8 - std::min<size_t>(count + 1, 8));
  size_t size = 0;
  for (size_t i = 0; i < kept; ++i) out[size++] = form[i];
  out[size++] = '~';
  while (count > 0) out[size++] = digits[--count];
  for (size_t i = dot; i < form.size(); ++i) out[size++] = form[i];
  return size;
}

}  // namespace

bool isShortName(std::string_view name) {
  if (name == "." || name == "..") return false;
  const NameParts parts = namePartsOf(name);
  const bool dot = parts.name.size() < name.size();
  if (parts.name.empty() || parts.name.size() > 8 || parts.extension.size() > 3 ||
      (dot && parts.extension.empty())) {
    return false;
  }
  if (parts.name[0] == kTabByte || parts.name[0] == kLineFeed) return false;
  const auto fits = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), cannotStandInShortName);
  };
  return fits(parts.name) && fits(parts.extension);
}

std::string shortForm(std::string_view name) {
  if (name == "." || name == ".." || isShortName(name)) return std::string(name);
  const size_t dot = name.rfind('.');
  char form[12];
  size_t size = writeShortPart(form, name.substr(0, dot), 8, true);
  if (size == 0) form[size++] = '_';
  if (dot != std::string_view::npos) {
    const size_t ending = writeShortPart(form + size + 1, name.substr(dot + 1), 3, false);
    if (ending != 0) {
      form[size] = '.';
      size += 1 + ending;
    }
  }
  return std::string(form, size);
}

std::string withNumericTail(std::string_view form, unsigned n) {
  std::string tailed(form.size() + 11, '\0');
  tailed.resize(writeWithNumericTail(tailed.data(), form, n));
  return tailed;
}

ShortNameTable::Key ShortNameTable::keyOf(const char* bytes, size_t size) {
  uint8_t packed[16] = {};
  for (size_t i = 0; i < size; ++i) packed[i] = upperAscii(static_cast<uint8_t>(bytes[i]));
  packed[15] = static_cast<uint8_t>(size);
  Key key;
  std::memcpy(key.words, packed, sizeof packed);
  return key;
}

ShortNameTable::ShortNameTable(size_t entries) { taken_.reserve(entries); }

bool ShortNameTable::keep(std::string_view shortName) {
  // A longer name is none that the table gives.
  return shortName.size() > 15 || taken_.insert(keyOf(shortName.data(), shortName.size())).second;
}

std::string ShortNameTable::give(std::string_view name) {
  const std::string form = shortForm(name);  // at most 12 bytes
  const Key formKey = keyOf(form.data(), form.size());
  // Entries in order often share their short form: the search of the last
  // one that needed a tail goes on where it stopped, and its form is taken.
  char tailed[24];
  if (lastStem_ == nullptr || !(formKey == lastForm_)) {
    if (taken_.insert(formKey).second) return form;
    lastStem_ =
        &stems_.try_emplace(keyOf(tailed, writeWithNumericTail(tailed, form, 1))).first->second;
    lastNext_ = nullptr;
    lastForm_ = formKey;
  }
  // The tails of one number of digits, 2 to 9, 10 to 99 and so on, leave
  // the same name part for every form that begins alike: their candidates
  // are the same names, and one search serves them all. The name part
  // that tails of one digit leave begins each shorter one. A tail holds no
  // letter, so forms alike but for the case of their letters share all.
  constexpr uint64_t kTails = uint64_t{UINT_MAX} + 1;
  Stem& stem = *lastStem_;
  uint64_t lowest = 1;
  for (unsigned digits = 1; digits < stem.digits; ++digits) lowest *= 10;
  for (; lowest < kTails; lowest *= 10, ++stem.digits) {
    const uint64_t end = std::min(lowest * 10, kTails);
    uint64_t* next = &stem.next;
    if (lowest > 1) {
      if (lastNext_ == nullptr || lastLowest_ != lowest) {
        const Key stemKey = keyOf(tailed, writeWithNumericTail(tailed, form, lowest));
        lastNext_ = &nextTail_.try_emplace(stemKey, lowest).first->second;
        lastLowest_ = lowest;
      }
      next = lastNext_;
    }
    while (*next < end) {
      const uint64_t tail = (*next)++;
      const size_t size = writeWithNumericTail(tailed, form, tail);
      if (taken_.insert(keyOf(tailed, size)).second) return std::string(tailed, size);
    }
  }
  // Every tail taken: more entries than any directory holds.
  std::abort();
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  const NameParts p = namePartsOf(pattern);
  const NameParts n = namePartsOf(name);
  return partMatches(p.name, n.name) && partMatches(p.extension, n.extension);
}

}  // namespace htm2txt
