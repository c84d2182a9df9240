// The old system's 8.3 file names: short forms of long names, and the
// wildcard matching of its directory search.
#pragma once

#include <string>
#include <string_view>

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

// Whether name matches pattern (the last component of a search pattern) as
// the old system's directory search matches: the name part (up to the first
// dot) and the extension part (after it) separately, "*" matching the rest
// of its part, "?" any one character or none at the end of the part,
// letters without regard to case. A pattern without a dot matches only
// names without an extension, as it did there. The entries "." and ".."
// are all name part, without an extension.
bool matchesPattern(std::string_view pattern, std::string_view name);

}  // namespace htm2txt
