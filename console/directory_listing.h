// The directory listing: the names matching a pattern, in columns of 18
// characters, and the free space of the drive.
#pragma once

namespace htm2txt {

struct Runtime;
class Text;

// Lists the entries matching pattern (a drive, a path, "*" and "?"), then
// " <n> Bytes free". Error 53 when nothing matches, 76 for a missing path,
// the mapped system error otherwise; no free-space line then.
void listDirectory(Runtime& rt, const Text& pattern);

}  // namespace htm2txt
