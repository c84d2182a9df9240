// Numbered run-time errors.
//
// An operation that fails calls raiseError, which throws RunError and never
// returns; no operation returns a failure status. What a RunError means (the
// trap is taken, or the fatal report ends the program) is decided by the
// frame of the run that catches it (runtime/error_trap.h).
#pragma once

#include <cstdint>
#include <string>

namespace htm2txt {

using ErrorCode = uint16_t;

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

// What raiseError throws.
struct RunError {
  ErrorCode code;
};

[[noreturn]] inline void raiseError(ErrorCode code) { throw RunError{code}; }

// The number text of a value, as reports and the listing show numbers: a
// blank (the place of a sign), then its decimal digits.
inline std::string numberText(uint64_t value) { return ' ' + std::to_string(value); }

}  // namespace htm2txt
