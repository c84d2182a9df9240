// Numbered run-time errors, the one error trap, the fatal report, and the
// mapping of operating-system failures onto error numbers.
//
// An operation that fails calls raiseError, which throws RunError and never
// returns; no operation returns a failure status. The program's own
// procedures (the converter) set the call site of each call they make with
// setCallSite before making it; whatever catches a RunError hands it to
// handleRaisedError, which decides as the trap state says: the trap is taken
// (handleRaisedError returns, and the catching procedure goes on at its
// continuation), or the fatal report is written and the program ends.
//
// The program ends by throwing ProgramEnd from endProgram; runProgram catches
// it, so every destructor on the way runs and the exit status is 0.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/os_services.h"

namespace htm2txt {

struct Runtime;

using ErrorCode = uint16_t;
using CallSite = uint16_t;

// Error numbers the system raises itself.
namespace err {
inline constexpr ErrorCode kIllegalArgument = 5;
inline constexpr ErrorCode kOverflow = 6;
inline constexpr ErrorCode kOutOfMemory = 7;
inline constexpr ErrorCode kTooManyValues = 14;
inline constexpr ErrorCode kTextTooLong = 15;
inline constexpr ErrorCode kSystemFailure = 51;
inline constexpr ErrorCode kFileNotOpen = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kBadFileMode = 54;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kTooManyFiles = 67;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
inline constexpr ErrorCode kPathFileAccess = 75;
inline constexpr ErrorCode kPathNotFound = 76;
inline constexpr ErrorCode kBadMemoryBookkeeping = 242;
// Numbers from here up are never trapped.
inline constexpr ErrorCode kFirstUntrappable = 241;
}  // namespace err

// What raiseError throws. Only handleRaisedError gives it its meaning.
struct RunError {
  ErrorCode code;
};

// Thrown by endProgram; caught only by runProgram.
struct ProgramEnd {};

[[noreturn]] void raiseError(ErrorCode code);

struct ErrorState {
  ErrorCode currentError = 0;  // the latest error raised, trapped or fatal
  CallSite errorSite = 0;      // call site of the latest error that recorded one
  CallSite currentSite = 0;    // the program's call being served now
  bool trapArmed = false;      // continuation: the conversion pass's closing step
  bool handling = false;       // on from the moment the trap is taken
};

// Records the call site of the call the program's own procedure makes next.
void setCallSite(Runtime& rt, CallSite site);

// Gives a caught RunError its meaning: records it; when the trap is armed
// and no error is being handled, takes the trap (handling on) and returns;
// otherwise writes the fatal report and ends the program (does not return).
void handleRaisedError(Runtime& rt, ErrorCode code);

// Arms the trap (armed true: its continuation is the conversion pass's
// closing step) or disarms it. Disarming while an error is being handled
// writes the fatal report of that error.
void setErrorTrap(Runtime& rt, bool armed);

// Writes the fatal report, "Error <n> at pgm-ctr: <site>", on a new row and
// ends the program through endProgram.
[[noreturn]] void reportFatalError(Runtime& rt);

// The run-time error number of a failed operating-system request, or 0 when
// it succeeded. Below version 3 every system code from 19 up counts as 19.
ErrorCode systemErrorNumber(SystemStatus status, SystemVersion version);

// Raises the error that a failed operating-system request maps to.
[[noreturn]] void raiseSystemFailure(OsServices& os, SystemStatus status);

// Raises the error that a failed operating-system request maps to; does
// nothing when it succeeded.
inline void checkSystemStatus(OsServices& os, SystemStatus status) {
  if (!status.ok()) raiseSystemFailure(os, status);
}

// Performs one operating-system request (a callable giving SystemStatus) and
// raises the error its failure maps to.
template <class Request>
void callSystem(OsServices& os, Request&& request) {
  checkSystemStatus(os, request());
}

// The number text of a value: a blank, then its decimal digits.
std::string numberText(uint64_t value);

}  // namespace htm2txt
