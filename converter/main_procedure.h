// The main procedure: title, listing, prompt, conversion, closing screen.
#pragma once

namespace htm2txt {

struct Runtime;

// Runs the whole dialogue and ends the program through endProgram (it
// never returns normally).
[[noreturn]] void runMainProcedure(Runtime& rt);

// The same dialogue without the listing, for a program that converts many
// pages of a folder, one run of this procedure a page, after it listed the
// folder once through the same services (the folder converter): the
// title, the prompt, the conversion of the answer and the closing screen,
// with the same reports at the same call sites.
[[noreturn]] void runMainProcedureListedBefore(Runtime& rt);

}  // namespace htm2txt
