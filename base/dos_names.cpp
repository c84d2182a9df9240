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

}  // namespace

std::optional<std::string> shortForm(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name.substr(0, 8));
  if (name.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  std::string form(name.substr(0, std::min<size_t>(dot, 8)));
  form += '.';
  form += name.substr(dot + 1, 3);
  return form;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  const NameParts p = namePartsOf(pattern);
  const NameParts n = namePartsOf(name);
  return partMatches(p.name, n.name) && partMatches(p.extension, n.extension);
}

}  // namespace htm2txt
