// The operating-system services on Linux: POSIX files and directories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/os_services.h"

namespace htm2txt {

// Where console byte input comes from: waits for one key and gives its
// character code, without echo.
using ConsoleKeySource = std::function<uint8_t()>;

// The services for the current directory. keyIn serves the console byte
// input; without one, console input gives the end-of-file mark 1Ah.
// Console byte output goes to the standard output.
std::unique_ptr<OsServices> newLinuxOs(ConsoleKeySource keyIn = {});

}  // namespace htm2txt
