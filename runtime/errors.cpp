/*
 * Turns failures into numbered errors and settles what each does to the run. A failed system
 * request is mapped to a number and thrown as RunError; the catcher passes that number to
 * handleRaisedError, which returns with handling on or prints the report and leaves through
 * ProgramEnd. The call site must be set beforehand, because the handler copies whichever was
 * recorded last.
 */
#include "runtime/errors.h"

#include "runtime/lifecycle.h"
#include "runtime/runtime.h"

namespace htm2txt {

namespace {

// Run-time numbers of the system codes 0 to 33; 34 and above give 75.
constexpr ErrorCode kSystemCodeNumbers[] = {
    51, 75, 53, 76, 67, 75, 51, 242, 7,  242, 242, 51, 51, 51, 68, 68, 75,
    74, 53, 70, 68, 71, 51, 72, 51,  72, 72,  72,  27, 72, 72, 57, 70, 70,
};

// Run-time numbers of the device error codes 0 to 12; 13 to 15 give 51.
constexpr ErrorCode kDeviceCodeNumbers[] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57};

}  // namespace

void raiseError(ErrorCode code) { throw RunError{code}; }

void setCallSite(Runtime& rt, CallSite site) { rt.errors.currentSite = site; }

void handleRaisedError(Runtime& rt, ErrorCode code) {
  ErrorState& state = rt.errors;
  state.currentError = code;
  if (code >= err::kFirstUntrappable) reportFatalError(rt);
  state.errorSite = state.currentSite;
  // A second error while handling is fatal even if the trap was armed again.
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
  // Cleared first, because endProgram throws and nothing after it would run.
  rt.errors.handling = false;
  endProgram(rt);
}

ErrorCode systemErrorNumber(SystemStatus status, SystemVersion version) {
  if (status.deviceError != 0) {
    // Zero means no device error, so codes are held one higher: 3 gives index 2, number 71. A
    // device error takes precedence over the system code.
    const unsigned code = status.deviceError - 1u;
    return code < std::size(kDeviceCodeNumbers) ? kDeviceCodeNumbers[code] : err::kSystemFailure;
  }
  if (!status.failed) return 0;
  unsigned code = status.systemCode;
  // Under version 2, code 21 becomes 19 and gives 70; under version 3 it gives 71.
  if (version.major < 3 && code > 19) code = 19;
  return code < std::size(kSystemCodeNumbers) ? kSystemCodeNumbers[code] : err::kPathFileAccess;
}

void raiseSystemFailure(OsServices& os, SystemStatus status) {
  raiseError(systemErrorNumber(status, os.version()));
}

std::string numberText(uint64_t value) {
  std::string text(1, ' ');
  text.append(std::to_string(value));
  return text;
}

}  // namespace htm2txt
