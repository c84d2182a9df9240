// The directory listing: the names matching a pattern, in columns of 18
// characters, and the free space of the drive.
#pragma once

#include <cstdint>

namespace htm2txt {

class OsServices;
struct ScreenState;
class Text;

// Lists the entries matching pattern (a drive, a path, "*" and "?"), then
// " <n> Bytes free". Error 53 when nothing matches, 76 for a missing path,
// the mapped system error otherwise; no free-space line then.
void listDirectory(ScreenState& screen, OsServices& os, const Text& pattern);

// Whether an entry of 18 characters goes on the current row when the cursor
// stands at column: only if all of it and at least one more column fit, so
// that with 80 columns entries start in columns 1, 19, 37 and 55.
bool entryFitsAt(uint8_t column, uint8_t width);

}  // namespace htm2txt
