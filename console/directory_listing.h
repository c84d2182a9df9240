// The directory listing: the names matching a pattern, in columns of 18
// characters, and the free space of the drive.
#pragma once

namespace htm2txt {

class OsServices;
struct ScreenState;
class Text;

// Lists the entries matching pattern (a drive, a path, "*" and "?"), then
// " <n> Bytes free". Error 53 when nothing matches, 76 for a missing path,
// the mapped system error otherwise; no free-space line then.
void listDirectory(ScreenState& screen, OsServices& os, const Text& pattern);

}  // namespace htm2txt
