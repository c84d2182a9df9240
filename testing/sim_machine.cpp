/*
 * Plays the PC's screen, cursor and keyboard in memory for tests. Console code writes character
 * and attribute bytes straight into the memory, and the readers pick them out again through
 * cellOffset, which follows the current mode and active page. Misuse goes to reportSimFault, after
 * which the call still completes.
 */
#include "testing/sim_machine.h"

#include <string>

#include "base/pc_codes.h"
#include "testing/sim_fault.h"

namespace htm2txt {

SimMachine::SimMachine(uint8_t mode, uint8_t cursorRow, uint8_t cursorColumn)
    : mode_(mode), memory_(32768, 0), cursorRow_(cursorRow), cursorColumn_(cursorColumn) {
  fill(' ');
}

void SimMachine::setVideoMode(uint8_t mode) {
  mode_ = mode;
  modesSet_.push_back(mode);
  fill(' ');
  cursorRow_ = 0;
  cursorColumn_ = 0;
  // Read before the shape is replaced; both default shapes are visible, so a change is logged only
  // if the cursor was hidden.
  const bool wasShown = cursorShown();
  shape_ = mode == 7 ? CursorShape{11, 12} : CursorShape{6, 7};
  if (!wasShown) visibilityChanges_.push_back(true);
}

CursorInfo SimMachine::readCursor(uint8_t page) {
  if (page != page_) reportSimFault("the cursor of a page that is not shown was read");
  return {cursorRow_, cursorColumn_, shape_};
}

void SimMachine::setCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  if (page != page_) reportSimFault("the cursor of a page that is not shown was moved");
  // Positions count from 0, so row 24 is the last valid one. A position off the screen is reported
  // but still stored.
  if (row >= kHeight || column >= width()) {
    reportSimFault("the cursor was placed off the screen, at row " + std::to_string(row) +
                   ", column " + std::to_string(column));
  }
  cursorRow_ = row;
  cursorColumn_ = column;
  ++cursorMoves_;
}

void SimMachine::setCursorShape(CursorShape shape) {
  const bool wasShown = cursorShown();
  shape_ = shape;
  if (cursorShown() != wasShown) visibilityChanges_.push_back(cursorShown());
}

KeyStroke SimMachine::readKey() {
  if (keys_.empty()) {
    reportSimFault("the program waited for a key that the test did not queue");
    // Enter stands in for the absent key, and the queue is left alone because popping an empty
    // deque is undefined.
    return kEnterKey;
  }
  KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void SimMachine::typeKeys(std::string_view text) {
  for (char c : text) keys_.push_back({static_cast<uint8_t>(c), 0});
}

// Rows and columns count from 1 and a cell takes two bytes: with 80 columns, row 2, column 1 of
// page 1 lies at 4096 + 160 = 4256.
size_t SimMachine::cellOffset(int r, int c) const {
  return pageSize() * page_ +
         (static_cast<size_t>(r - 1) * width() + static_cast<size_t>(c - 1)) * 2;
}

std::string SimMachine::row(int r) const {
  std::string text;
  for (int c = 1; c <= width(); ++c) text.push_back(static_cast<char>(characterAt(r, c)));
  return text;
}

std::vector<std::string> SimMachine::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= kHeight; ++r) all.push_back(row(r));
  return all;
}

uint8_t SimMachine::characterAt(int r, int c) const { return memory_[cellOffset(r, c)]; }

uint8_t SimMachine::attributeAt(int r, int c) const { return memory_[cellOffset(r, c) + 1]; }

void SimMachine::fill(uint8_t character) {
  // Covers the whole memory, so the pages that are not active are blanked too.
  for (size_t i = 0; i + 1 < memory_.size(); i += 2) {
    memory_[i] = character;
    memory_[i + 1] = 7;
  }
}

void SimMachine::writeAt(int r, int c, std::string_view text, uint8_t attribute) {
  size_t offset = cellOffset(r, c);
  for (char ch : text) {
    // The checked access throws std::out_of_range when text runs past the end of the memory.
    memory_.at(offset) = static_cast<uint8_t>(ch);
    memory_.at(offset + 1) = attribute;
    offset += 2;
  }
}

}  // namespace htm2txt
