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

}  // namespace htm2txt
