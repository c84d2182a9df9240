// The controlling terminal as the PC's screen and keyboard.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/machine_services.h"

namespace htm2txt {

class LinuxTerminal : public MachineServices {
 public:
  // Reads one key byte for the operating system's console byte input
  // ("KYBD:"): the character code of the next key, without echo.
  virtual uint8_t readKeyByte() = 0;
};

// Opens /dev/tty, saves its settings and puts it into raw mode; nullptr
// when the program has no controlling terminal. The settings are put back
// when the object is destroyed and on a termination signal.
std::unique_ptr<LinuxTerminal> openLinuxTerminal();

// The same on a terminal descriptor that stays the caller's (it is not
// closed), such as the slave side of a pseudo-terminal in a test; nullptr
// when fd is not a terminal.
std::unique_ptr<LinuxTerminal> openLinuxTerminalOn(int fd);

}  // namespace htm2txt
