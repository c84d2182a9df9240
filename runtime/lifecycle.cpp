#include "runtime/lifecycle.h"

#include "converter/main_procedure.h"
#include "files/file_table.h"
#include "runtime/runtime.h"

namespace htm2txt {

void resetRunState(Runtime& rt) { rt.errors = ErrorState{}; }

void endProgram(Runtime& rt) {
  try {
    closeAllFiles(rt);
  } catch (const RunError&) {
    // A failing close is not reported: the report must not repeat itself.
  }
  restoreConsole(rt.screen);
  throw ProgramEnd{};
}

int runProgram(OsServices& os, MachineServices& machine) {
  Runtime rt(os, machine);
  startConsole(rt.screen, machine);
  try {
    runMainProcedure(rt);
  } catch (const ProgramEnd&) {
  }
  return 0;
}

}  // namespace htm2txt
