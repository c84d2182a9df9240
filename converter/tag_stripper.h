// The tag stripper: deletes every byte from a "<" up to and including the
// next ">", remembering across lines whether the scan is inside a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace htm2txt {

struct Runtime;
struct ProgramState;

// Appends to state.outText the bytes of state.lineText that lie outside
// tags and updates state.inTag. Raises only the text storage errors, at the
// call sites of the text operations the scan makes.
void stripLine(Runtime& rt, ProgramState& state);

// The same stripping over the bytes of one line, with no text values: the
// bytes outside tags go to out (room for line.size() bytes), inTag is
// carried in and out; gives the number of bytes kept.
size_t stripRuns(std::span<const uint8_t> line, bool& inTag, uint8_t* out);

// What stripWholeLines did: the input it took, the output it made, and of
// the lines it took what the line-by-line conversion leaves behind.
struct WholeLines {
  // Why it stopped before the rest of the input: the next line does not end
  // within it, it holds a 1Ah, or it is longer than the longest allowed.
  enum class Stop { moreInput, endMark, longLine };

  size_t taken = 0;    // bytes of input: the lines with their line ends
  size_t written = 0;  // bytes of output
  // The last line taken, from its first byte to its CR (null when none
  // was), and the last byte of the last line taken that has any.
  const uint8_t* lastLine = nullptr;
  const uint8_t* lastLineEnd = nullptr;
  const uint8_t* lastByte = nullptr;
  Stop stop = Stop::moreInput;
};

// The whole lines at the start of input stripped at once, as a line at a
// time through the reader and stripRuns would: a line ends at a CR that has
// a byte after it in input (a LF there belongs to the line end), and goes
// to out as its kept bytes and CR LF. inTag is carried in and out. out
// must have room for twice input.size() bytes and 64 more.
WholeLines stripWholeLines(std::span<const uint8_t> input, bool& inTag, uint8_t* out,
                           size_t longestLine);

}  // namespace htm2txt
