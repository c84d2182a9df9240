// A simulated PC: screen memory of 25 rows of 80 or 40 cells, a cursor, and
// a scripted key queue. Records what the console asked of it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/machine_services.h"
#include "base/pc_codes.h"

namespace htm2txt {

// Named bytes for tests, as chars to build strings with.
inline constexpr char CR = static_cast<char>(kCarriageReturn);
inline constexpr char LF = static_cast<char>(kLineFeed);
inline constexpr char EOF_MARK = static_cast<char>(kEndOfFileMark);
inline constexpr char ESC = static_cast<char>(kEscapeByte);
inline constexpr char BS = static_cast<char>(kBackspaceKey.charCode);
inline constexpr char TAB = static_cast<char>(kTabByte);
inline constexpr char DEL = static_cast<char>(kDeleteByte);

// An escape sequence as a terminal sends it: ESC, then the rest.
inline std::string esc(std::string_view rest) { return std::string(1, ESC) + std::string(rest); }

class SimMachine final : public MachineServices {
 public:
  // mode 3 (80 columns) or 1 (40 columns); the cursor where a previous
  // program left it (from 0).
  explicit SimMachine(uint8_t mode = 3, uint8_t cursorRow = 0, uint8_t cursorColumn = 0);

  VideoState videoState() override { return {mode_, page_}; }
  // As on the real machine: the screen is blanked, the cursor goes to the
  // top left and takes the mode's default shape (6/7; 11/12 in mode 7).
  void setVideoMode(uint8_t mode) override;
  CursorInfo readCursor(uint8_t page) override;
  void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) override;
  void setCursorShape(CursorShape shape) override;
  std::span<uint8_t> screenMemory() override { return memory_; }
  void screenWritten() override { ++screenWrites_; }
  bool keyWaiting() override { return !keys_.empty(); }
  // An empty queue fails the test (a real keyboard would wait for ever)
  // and gives Enter.
  KeyStroke readKey() override;
  void setLineEditing(bool editing) override { editingChanges_.push_back(editing); }

  // Queues keys: each byte of text as a key with that character code.
  void typeKeys(std::string_view text);
  void pressKey(KeyStroke key) { keys_.push_back(key); }
  size_t keysLeft() const { return keys_.size(); }

  uint8_t width() const { return mode_ <= 1 ? 40 : 80; }
  // Page size of the mode in bytes: 2048 for 40 columns, else 4096.
  size_t pageSize() const { return mode_ <= 1 ? 2048 : 4096; }
  // Makes another page the active display page (0 at first); row() and the
  // other readers below show the active page.
  void setActivePage(uint8_t page) { page_ = page; }
  static constexpr uint8_t kHeight = 25;
  // Row r (1 to 25) as its width characters.
  std::string row(int r) const;
  // All 25 rows.
  std::vector<std::string> rows() const;
  uint8_t characterAt(int r, int c) const;
  uint8_t attributeAt(int r, int c) const;
  // Fills every cell with the character and attribute 7.
  void fill(uint8_t character);
  // Stores text from row r, column c on into the active page with the
  // attribute, as an earlier program would have left it; no wrap.
  void writeAt(int r, int c, std::string_view text, uint8_t attribute = 7);

  uint8_t cursorRow() const { return cursorRow_; }  // from 0
  uint8_t cursorColumn() const { return cursorColumn_; }
  CursorShape cursorShape() const { return shape_; }
  bool cursorShown() const { return (shape_.startLine & kCursorHiddenBit) == 0; }
  int screenWrites() const { return screenWrites_; }
  // How many times the console moved the cursor.
  int cursorMoves() const { return cursorMoves_; }
  const std::vector<uint8_t>& modesSet() const { return modesSet_; }
  // Every visibility change of the cursor, in order (true: shown).
  const std::vector<bool>& visibilityChanges() const { return visibilityChanges_; }
  // Every setLineEditing, in order.
  const std::vector<bool>& editingChanges() const { return editingChanges_; }

 private:
  size_t cellOffset(int r, int c) const;

  uint8_t mode_;
  uint8_t page_ = 0;
  std::vector<uint8_t> memory_;
  uint8_t cursorRow_;
  uint8_t cursorColumn_;
  CursorShape shape_{6, 7};
  std::deque<KeyStroke> keys_;
  int screenWrites_ = 0;
  int cursorMoves_ = 0;
  std::vector<uint8_t> modesSet_;
  std::vector<bool> visibilityChanges_;
  std::vector<bool> editingChanges_;
};

// Forwards every call to another MachineServices; a test overrides the
// calls it watches.
class MachineServicesWrapper : public MachineServices {
 public:
  explicit MachineServicesWrapper(MachineServices& target) : target_(target) {}

  VideoState videoState() override { return target_.videoState(); }
  void setVideoMode(uint8_t mode) override { target_.setVideoMode(mode); }
  CursorInfo readCursor(uint8_t page) override { return target_.readCursor(page); }
  void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) override {
    target_.setCursorPosition(page, row, column);
  }
  void setCursorShape(CursorShape shape) override { target_.setCursorShape(shape); }
  std::span<uint8_t> screenMemory() override { return target_.screenMemory(); }
  void screenWritten() override { target_.screenWritten(); }
  bool keyWaiting() override { return target_.keyWaiting(); }
  KeyStroke readKey() override { return target_.readKey(); }
  void setLineEditing(bool editing) override { target_.setLineEditing(editing); }

 protected:
  MachineServices& target_;
};

}  // namespace htm2txt
