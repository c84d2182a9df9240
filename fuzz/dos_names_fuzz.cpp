// Fuzz target: the old system's file names on the host.
//
// The input is a pattern and a name, split at the first zero byte (without
// one, the whole input is both). Checked:
//   - code page 437 round trip: a name made a host name and back gives the
//     bytes back; a host name that does not come back unchanged was passed
//     through as its bytes;
//   - wildcard matching against a model that matches part by part, "*"
//     taking the rest of its part and "?" one character or the padding;
//   - a name without wildcards matches itself, in any letter case, with any
//     one of its characters replaced by "?", and "*.*" matches every name;
//   - the short form: a short name is its own; any other name's is a short
//     name, whose own short form it is, and so is it with any numeric tail
//     at the end of its name part;
//   - the short names of a directory: the input split at line feeds is a
//     directory's names, a short name whose first byte is odd kept as an
//     entry's own; the table gives every other the same short name as a
//     search from tail 2 up for each entry, and all are unique without
//     regard to case.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/code_page_437.h"
#include "base/dos_names.h"
#include "platform/os/host_names.h"

namespace htm2txt {
namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "dos names fuzz: %s\n", what);
  std::abort();
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One part against one part. Past its end a part reads as blanks; "?"
// matches any one character or one blank of that padding; "*" matches all
// that is left.
bool partMatches(std::string_view pattern, std::string_view part) {
  if (pattern.empty()) return part.find_first_not_of(' ') == std::string_view::npos;
  if (pattern[0] == '*') return true;
  const char have = part.empty() ? ' ' : part[0];
  if (pattern[0] != '?' && upper(pattern[0]) != upper(have)) return false;
  return partMatches(pattern.substr(1), part.empty() ? part : part.substr(1));
}

bool modelMatches(std::string_view pattern, std::string_view name) {
  const auto split = [](std::string_view whole, std::string_view& part, std::string_view& ext) {
    const size_t dot = whole.find('.');
    if (whole == "." || whole == ".." || dot == std::string_view::npos) {
      part = whole;
      ext = {};
    } else {
      part = whole.substr(0, dot);
      ext = whole.substr(dot + 1);
    }
  };
  std::string_view patternPart, patternExt, namePart, nameExt;
  split(pattern, patternPart, patternExt);
  split(name, namePart, nameExt);
  return partMatches(patternPart, namePart) && partMatches(patternExt, nameExt);
}

void checkRoundTrips(std::string_view bytes) {
  const std::string host = cp437ToHostName(bytes);
  check(hostNameToCp437(host) == bytes, "code page 437 bytes do not come back");
  // The same bytes read as a host name.
  const std::string name = hostNameToCp437(bytes);
  check(name.size() <= bytes.size(), "a host name grew in code page 437");
  if (cp437ToHostName(name) != bytes) check(name == bytes, "a host name was half converted");
}

void checkNameAgainstItself(std::string_view name) {
  if (name.find_first_of("*?") != std::string_view::npos) return;
  check(matchesPattern(name, name), "a name does not match itself");
  std::string upperName(name), lowerName(name);
  for (char& c : upperName) c = upper(c);
  for (char& c : lowerName) c = lower(c);
  check(matchesPattern(upperName, lowerName), "letter case counts");
  check(matchesPattern("*.*", name), "*.* does not match a name");
  // Every position of a short name; about 32 spread over a long one, which
  // would otherwise cost the square of its length.
  const size_t step = std::max<size_t>(1, name.size() / 32);
  for (size_t i = 0; i < name.size(); i += step) {
    if (name[i] == '.') continue;
    std::string pattern(name);
    pattern[i] = '?';
    check(matchesPattern(pattern, name), "a name does not match with one ? in it");
  }
}

void checkShortForm(std::string_view name) {
  const std::string form = shortForm(name);
  if (name == "." || name == "..") {
    check(form == name, "the directory's own entries are not themselves");
    return;
  }
  check(!isShortName(name) || form == name, "a short name is not its own short form");
  check(isShortName(form), "a short form is no short name");
  check(shortForm(form) == form, "short form of a short form differs");
  const size_t dot = form.find('.');
  for (const unsigned n : {2u, 10u, 99999u}) {
    const std::string tailed = withNumericTail(form, n);
    const std::string tail = "~" + std::to_string(n);
    check(isShortName(tailed), "a numeric tail makes no short name");
    check(tailed.substr(0, tailed.find('.')).ends_with(tail),
          "the tail does not end the name part");
    check(dot == std::string::npos ? tailed.find('.') == std::string::npos
                                   : tailed.ends_with(form.substr(dot)),
          "a numeric tail changes the extension");
  }
}

std::string upperCased(std::string_view name) {
  std::string upperName(name);
  for (char& c : upperName) c = upper(c);
  return upperName;
}

void checkShortNamesOfADirectory(std::string_view data) {
  std::vector<std::string_view> kept, given;
  while (!data.empty() && kept.size() + given.size() < 300) {
    const size_t end = std::min(data.find('\n'), data.size());
    const std::string_view name = data.substr(0, end);
    data.remove_prefix(std::min(end + 1, data.size()));
    if (name.empty() || name == "." || name == "..") continue;
    const bool keep = isShortName(name) && (static_cast<uint8_t>(name[0]) & 1) != 0;
    (keep ? kept : given).push_back(name);
  }
  ShortNameTable table;
  std::unordered_set<std::string> taken;
  for (const std::string_view name : kept) {
    table.keep(name);
    taken.insert(upperCased(name));
  }
  std::unordered_set<std::string> handedOut = taken;
  for (const std::string_view name : given) {
    const std::string shortName = table.give(name);
    std::string expected = shortForm(name);
    for (unsigned tail = 2; taken.count(upperCased(expected)) != 0; ++tail) {
      expected = withNumericTail(shortForm(name), tail);
    }
    taken.insert(upperCased(expected));
    check(shortName == expected, "a short name is not the lowest free one");
    check(handedOut.insert(upperCased(shortName)).second, "a short name is not unique");
  }
}

}  // namespace
}  // namespace htm2txt

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace htm2txt;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const size_t zero = data.find('\0');
  const std::string_view pattern = data.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? data : data.substr(zero + 1);

  checkRoundTrips(data);
  check(matchesPattern(pattern, name) == modelMatches(pattern, name), "match differs from model");
  checkNameAgainstItself(name);
  checkShortForm(name);
  checkShortNamesOfADirectory(data);
  return 0;
}
