// Start-up and termination of a run.
#pragma once

#include "runtime/machine_services.h"
#include "runtime/os_services.h"

namespace htm2txt {

struct Runtime;

// The program start that the main procedure runs before its first step:
// resets the error state. No file is open and every variable of the
// program is empty by then, as a new Runtime and ProgramState start.
void resetRunState(Runtime& rt);

// Closes every file still open, newest first, ignoring (and stopping at) a
// close error; hands the screen back; ends the program with exit status 0
// by throwing ProgramEnd, so that everything on the way is cleaned up.
[[noreturn]] void endProgram(Runtime& rt);

// The whole program on the given platform: takes the screen over, runs the
// main procedure, ends through endProgram. Returns the exit status, 0.
int runProgram(OsServices& os, MachineServices& machine);

}  // namespace htm2txt
