// The old system's 8.3 file names: short forms of long names, and the
// wildcard matching of its directory search.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace htm2txt {

// The short form of a name with at most one dot: the part before it cut to
// 8 bytes, a dot, the part after it cut to 3. A name without a dot is cut
// to 8. A name with more than one dot has no short form (nullopt).
std::optional<std::string> shortForm(std::string_view name);

// Whether name matches pattern (the last component of a search pattern) as
// the old system's directory search matches: the name part (up to the first
// dot) and the extension part (after it) separately, "*" matching the rest
// of its part, "?" any one character or none at the end of the part,
// letters without regard to case. A pattern without a dot matches only
// names without an extension, as it did there. The entries "." and ".."
// are all name part, without an extension.
bool matchesPattern(std::string_view pattern, std::string_view name);

}  // namespace htm2txt
