#include "base/dos_names.h"

#include <algorithm>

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
  return c == ' ' || c == '.' || c == '*' || c == '?' || c == '\\' || c == '/' || c == ':' ||
         c == ',' || c == '"';
}

// One part of a long name made fit for a short one: its dots and blanks
// dropped, and, in a name part, the tabs and line feeds it would start
// with; every other byte that cannot stand in a short name made "_"; cut to
// width bytes.
std::string shortPart(std::string_view part, size_t width, bool namePart) {
  std::string fit;
  for (const char c : part) {
    if (fit.size() == width) break;
    if (c == ' ' || c == '.') continue;
    if (namePart && fit.empty() && (c == kTabByte || c == kLineFeed)) continue;
    fit += cannotStandInShortName(c) ? '_' : c;
  }
  return fit;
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
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::string form = shortPart(name.substr(0, dot), 8, true);
  if (form.empty()) form = "_";
  const std::string ending = shortPart(extension, 3, false);
  if (!ending.empty()) form += '.' + ending;
  return form;
}

std::string withNumericTail(std::string_view form, unsigned n) {
  const std::string tail = "~" + std::to_string(n);
  const size_t dot = form.find('.');
  std::string tailed(form.substr(0, std::min(dot, 8 - std::min<size_t>(tail.size(), 8))));
  tailed += tail;
  if (dot != std::string_view::npos) tailed += form.substr(dot);
  return tailed;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  const NameParts p = namePartsOf(pattern);
  const NameParts n = namePartsOf(name);
  return partMatches(p.name, n.name) && partMatches(p.extension, n.extension);
}

}  // namespace htm2txt
