// The PC machine services the console relies on: the video state, the
// cursor, the text screen memory and the keyboard.
//
// None of these calls fails. Rows and columns passed here count from 0.
#pragma once

#include <cstdint>
#include <span>

namespace htm2txt {

struct VideoState {
  uint8_t mode = 3;  // 0, 1: 40 columns; 2, 3: 80 columns colour; 7: 80 columns mono
  uint8_t page = 0;  // the active display page
};

// Start and end scan line of the cursor. Bit 5 of startLine hides it.
struct CursorShape {
  uint8_t startLine = 6;
  uint8_t endLine = 7;
};
inline constexpr uint8_t kCursorHiddenBit = 0x20;

struct CursorInfo {
  uint8_t row = 0;
  uint8_t column = 0;
  CursorShape shape;
};

// One key as the keyboard service delivers it. Keys that give no character
// (arrows, function keys) have charCode 0 and tell themselves apart by their
// scan code; Left arrow is scan code 4Bh.
struct KeyStroke {
  uint8_t charCode = 0;
  uint8_t scanCode = 0;
};

class MachineServices {
 public:
  MachineServices() = default;
  MachineServices(const MachineServices&) = delete;
  MachineServices& operator=(const MachineServices&) = delete;
  virtual ~MachineServices() = default;

  // The current video mode and active display page.
  virtual VideoState videoState() = 0;

  // Sets the video mode.
  virtual void setVideoMode(uint8_t mode) = 0;

  // Position and shape of the cursor of a page.
  virtual CursorInfo readCursor(uint8_t page) = 0;

  // Moves the cursor of a page.
  virtual void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) = 0;

  // Sets the cursor shape; kCursorHiddenBit in startLine hides the cursor.
  virtual void setCursorShape(CursorShape shape) = 0;

  // The text screen memory of the current mode: pages of height x width
  // cells, each cell a character byte followed by an attribute byte, the
  // page of the active page number starting at page size x page. The console
  // writes cells here directly.
  virtual std::span<uint8_t> screenMemory() = 0;

  // Tells the machine that the console finished an operation that may have
  // written screen memory; what changed is shown now, or, while the
  // program works or further keys are queued, within a frame's time, and
  // always before the machine waits for a key.
  virtual void screenWritten() = 0;

  // Whether a key is waiting, without taking it.
  virtual bool keyWaiting() = 0;

  // Takes the next key, waiting for one if none is waiting.
  virtual KeyStroke readKey() = 0;

  // The console's line editor takes the keys from now on (true), or no
  // longer (false). While it does, every key is one of its keys; at any
  // other time the machine may take its break key as the break, which ends
  // the program the platform's way, and other keys wait for the editor.
  virtual void setLineEditing(bool editing) = 0;
};

}  // namespace htm2txt
