// What the Linux file services need of the console: its keys for the
// console byte input ("KYBD:"), and the screen brought up to date before a
// request that may wait, so that the terminal shows what the program has
// drawn while it waits on a file.
#pragma once

#include <cstdint>

namespace htm2txt {

class ConsoleLink {
 public:
  ConsoleLink() = default;
  ConsoleLink(const ConsoleLink&) = delete;
  ConsoleLink& operator=(const ConsoleLink&) = delete;
  virtual ~ConsoleLink() = default;

  // Waits for one key and gives its character code, without echo.
  virtual uint8_t readKeyByte() = 0;

  // Called before a request that may wait (an open, a read or a write of a
  // pipe or a device): shows what is drawn and not yet shown.
  virtual void beforeWait() = 0;
};

}  // namespace htm2txt
