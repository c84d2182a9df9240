// The tag stripper: deletes every byte from a "<" up to and including the
// next ">", remembering across lines whether the scan is inside a tag.
#pragma once

namespace htm2txt {

struct Runtime;
struct ProgramState;

// Appends to state.outText the bytes of state.lineText that lie outside
// tags and updates state.inTag. Raises only the text storage errors, at the
// call sites of the text operations the scan makes.
void stripLine(Runtime& rt, ProgramState& state);

}  // namespace htm2txt
