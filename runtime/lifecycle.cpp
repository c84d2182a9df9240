#include "runtime/lifecycle.h"

#include "runtime/runtime.h"

namespace htm2txt {

void resetRunState(Runtime& rt) { rt.errors = ErrorState{}; }

void endProgram(Runtime& rt) {
  try {
    closeAllFiles(rt.files);
  } catch (const RunError&) {
    // A failing close is not reported: the report must not repeat itself.
  }
  restoreConsole(rt.screen);
  throw ProgramEnd{};
}

int runProgram(OsServices& os, MachineServices& machine, void (*mainProcedure)(Runtime& rt)) {
  Runtime rt(os, machine);
  startConsole(rt.screen, machine);
  try {
    mainProcedure(rt);
  } catch (const ProgramEnd&) {
  }
  return 0;
}

}  // namespace htm2txt
