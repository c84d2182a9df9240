// The error state of a run: the one error trap, the call sites of the
// program's own calls, and the fatal report.
//
// The program's own procedures (the converter) record the call site of each
// call that can raise an error before making it (setCallSite). Whatever
// catches a RunError hands it to handleRaisedError, which decides as the
// trap state says: the trap is taken (handleRaisedError returns, and the
// catching procedure goes on at its continuation), or the fatal report is
// written and the program ends. runUnderTrap is that protocol in one place.
//
// The program ends by throwing ProgramEnd from endProgram
// (runtime/lifecycle.h); runProgram catches it, so every destructor on the
// way runs and the exit status is 0.
#pragma once

#include <cstdint>

#include "base/run_error.h"

namespace htm2txt {

struct Runtime;

// The number of one call of the program's own procedures, shown by the
// fatal report of an error raised on its behalf.
using CallSite = uint16_t;

// Thrown by endProgram; caught only by runProgram.
struct ProgramEnd {};

struct ErrorState {
  ErrorCode currentError = 0;  // the latest error raised, trapped or fatal
  CallSite errorSite = 0;      // call site of the latest error that recorded one
  CallSite currentSite = 0;    // the program's call being served now
  bool trapArmed = false;      // continuation: the procedure that armed it
  bool handling = false;       // on from the moment the trap is taken
};

// Records the call site of the call the program's own procedure makes next.
void setCallSite(Runtime& rt, CallSite site);

// Gives a caught RunError its meaning: records it; when the trap is armed
// and no error is being handled, takes the trap (handling on) and returns;
// otherwise writes the fatal report and ends the program (does not return).
void handleRaisedError(Runtime& rt, ErrorCode code);

// Arms the trap (its continuation is the procedure that armed it) or
// disarms it. Disarming while an error is being handled writes the fatal
// report of that error.
void setErrorTrap(Runtime& rt, bool armed);

// The trap's protocol: arms the trap and runs body, which ends only by
// raising an error. A trappable one takes the trap and runUnderTrap returns,
// so that its caller goes on at the continuation, with handling on for the
// rest of the run; any other ends the program with the fatal report.
template <class Body>
void runUnderTrap(Runtime& rt, Body&& body) {
  setErrorTrap(rt, true);
  try {
    body();
  } catch (const RunError& error) {
    handleRaisedError(rt, error.code);
  }
}

// Writes the fatal report, "Error <n> at pgm-ctr: <site>", on a new row and
// ends the program through endProgram.
[[noreturn]] void reportFatalError(Runtime& rt);

}  // namespace htm2txt
