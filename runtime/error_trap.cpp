/*
 * Decides what a caught error does to the run: either handling is switched on and control returns
 * to the catcher, or the report is printed and endProgram throws ProgramEnd.
 */
#include "runtime/error_trap.h"

#include "console/screen.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"

namespace htm2txt {

void setCallSite(Runtime& rt, CallSite site) { rt.errors.currentSite = site; }

void handleRaisedError(Runtime& rt, ErrorCode code) {
  ErrorState& state = rt.errors;
  state.currentError = code;
  if (code >= err::kFirstUntrappable) reportFatalError(rt);
  // Stored only after the untrappable check, so error 242 raised at site 588 after a trapped one
  // at 287 is reported with 287.
  state.errorSite = state.currentSite;
  if (state.handling || !state.trapArmed) reportFatalError(rt);
  state.handling = true;
}

void setErrorTrap(Runtime& rt, bool armed) {
  rt.errors.trapArmed = armed;
  if (!armed && rt.errors.handling) reportFatalError(rt);
}

void reportFatalError(Runtime& rt) {
  ScreenState& screen = rt.screen;
  restoreConsole(screen);
  resetGeometry(screen);
  screen.attribute = 7;
  printLineEnd(screen);
  putText(screen, "Error");
  putText(screen, numberText(rt.errors.currentError));
  if (rt.errors.errorSite != 0) {
    putText(screen, " at pgm-ctr:");
    putText(screen, numberText(rt.errors.errorSite));
  }
  rt.errors.handling = false;
  endProgram(rt);
}

}  // namespace htm2txt
