// The memory that every run needs, made sure of before the run starts.
//
// A run takes its memory as it goes: the heap of the text storage, the
// file records and the listing, the screen and its renderer, the locale's
// character table that the terminal reads once to know whether it may show
// the PC's glyphs, and the directory stream. Under a limit on the address
// space (ulimit -v) or on the data (prlimit --data), the first of these
// that finds none would end the run before it could even report an error:
// the C++ run-time's emergency pool for exceptions, which error reports are
// thrown with, is itself taken from the heap before main, and goes without
// when there is no room. Start-up therefore first makes sure that the room
// a whole run needs at least is there.
#pragma once

#include <cstddef>

namespace htm2txt {

// The memory a run needs at least beyond what the program holds when main
// starts. Measured with the Release build by bisecting `ulimit -v` on the
// program without this check (bench/memory_limits.py prints the limits of
// each outcome): a small directory and a small page took 348 KB more with
// the C.UTF-8 locale, 345 KB of them that locale's character table while
// the terminal reads it, and 144 KB with the C locale. Rounded up for other
// locales, environments and library versions. The read-ahead and
// write-behind buffers of the files and the conversion's output block are
// not in it: a run does without them when memory is short.
inline constexpr size_t kRunMemoryBytes = 512 * 1024;

// Whether `bytes` of memory can be had now: they are mapped as private
// writable memory, which counts against the address-space and the data
// limits and, where the system does not overcommit, against its commit
// limit, with no page touched; then given back at once, so that what the
// run makes next finds the room. Allocates nothing and throws nothing.
bool memoryCanBeHad(size_t bytes);

}  // namespace htm2txt
