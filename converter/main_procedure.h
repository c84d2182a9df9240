// The main procedure: title, listing, prompt, conversion, closing screen.
#pragma once

namespace htm2txt {

struct Runtime;

// Runs the whole dialogue and ends the program through endProgram (it
// never returns normally).
[[noreturn]] void runMainProcedure(Runtime& rt);

}  // namespace htm2txt
