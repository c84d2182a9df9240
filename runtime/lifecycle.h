// Start-up and termination of a run.
#pragma once

#include "base/machine_services.h"
#include "base/os_services.h"

namespace htm2txt {

struct Runtime;

// The program start that the main procedure runs before its first step:
// resets the error state only. Files and variables start empty with the
// run: a new Runtime has no file open, and the main procedure's variables
// are new.
void resetRunState(Runtime& rt);

// Closes every file still open, newest first, ignoring (and stopping at) a
// close error; hands the screen back; ends the program with exit status 0
// by throwing ProgramEnd, so that everything on the way is cleaned up.
[[noreturn]] void endProgram(Runtime& rt);

// The whole program on the given platform: takes the screen over, runs the
// main procedure, which ends through endProgram. Returns the exit status, 0.
int runProgram(OsServices& os, MachineServices& machine, void (*mainProcedure)(Runtime& rt));

}  // namespace htm2txt
