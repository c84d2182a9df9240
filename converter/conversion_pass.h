// The conversion pass: NAME.htm read line by line through the tag stripper
// into NAME.txt, until an error (normally the end of the input) ends it.
#pragma once

namespace htm2txt {

struct Runtime;
struct ProgramState;

// Opens enteredName + ".htm" for Input as file 1 and enteredName + ".txt"
// for Output as file 2, arms the error trap and converts line by line. The
// trap leads to the closing step, which closes both files. Returns only
// after the input ended (error 62); any other error that ended the read
// loop is then reported as fatal, and an error before the trap is armed is
// fatal at once.
void runConversionPass(Runtime& rt, ProgramState& state);

}  // namespace htm2txt
