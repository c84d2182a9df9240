// The controlling terminal as the PC's screen and keyboard.
#pragma once

#include <cstdint>
#include <memory>

#include "base/machine_services.h"

namespace htm2txt {

class LinuxTerminal : public MachineServices {
 public:
  // Reads one key byte for the operating system's console byte input
  // ("KYBD:"): the character code of the next key, without echo.
  virtual uint8_t readKeyByte() = 0;
};

// Opens /dev/tty, saves its settings and puts it into raw mode; nullptr
// when the program has no controlling terminal. The settings are put back
// when the object is destroyed and on a termination signal; what was drawn
// stays on the screen, with the cursor where it was put last.
//
// The screen: video mode 3 (80 columns), or 1 (40 columns) when the terminal
// is narrower than 80 columns at start; page 0 is shown at the terminal's
// top-left corner, cut to the terminal's size. It is drawn at screenWritten,
// before each wait for a key, at the end and after a resize. Codes outside
// printable ASCII show as their code page 437 glyphs in a UTF-8 locale, as
// '?' in any other.
//
// The keyboard: keys as platform/key_decoder.h gives them, keys typed before
// the terminal was opened included (Enter typed then is Enter too). When the
// terminal hangs up, the program ends as on SIGHUP; where SIGHUP is ignored,
// every key from then on is Enter.
std::unique_ptr<LinuxTerminal> openLinuxTerminal();

// The same on a terminal descriptor that stays the caller's (it is not
// closed), such as the slave side of a pseudo-terminal in a test; nullptr
// when fd is not a terminal.
std::unique_ptr<LinuxTerminal> openLinuxTerminalOn(int fd);

}  // namespace htm2txt
