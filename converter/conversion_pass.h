// The conversion pass: NAME.htm read line by line through the tag stripper
// into NAME.txt, until an error (normally the end of the input) ends it.
#pragma once

namespace htm2txt {

struct Runtime;
struct ProgramState;

// How the lines are converted: each one through the read, the strip and
// the two writes; or, where whole lines lie in the input's buffer and none
// of that could fail for them, many at once, with the same bytes written,
// the same errors at the same call sites and the same variables after.
enum class LineConversion { exact, bulkWherePossible };

// Opens enteredName + ".htm" for Input as file 1 and enteredName + ".txt"
// for Output as file 2, arms the error trap and converts line by line. The
// trap leads to the closing step, which closes both files. Returns only
// after the input ended (error 62); any other error that ended the read
// loop is then reported as fatal, and an error before the trap is armed is
// fatal at once.
void runConversionPass(Runtime& rt, ProgramState& state,
                       LineConversion conversion = LineConversion::bulkWherePossible);

}  // namespace htm2txt
