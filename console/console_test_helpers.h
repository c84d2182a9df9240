// Helpers of the console's tests: a console started on the simulated
// machine, and the rows of the grid they compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "console/screen.h"
#include "testing/sim_machine.h"

namespace htm2txt {

// A row of the grid: text, then blanks up to the width.
inline std::string padded(std::string_view text, size_t width = 80) {
  std::string row(text);
  row.resize(width, ' ');
  return row;
}

// A machine with its screen taken over by the console, the cursor where
// the machine had it (rows and columns from 0), and the storage the values
// are made in. Each test's fixture adds what its module is driven with.
struct SimConsole {
  explicit SimConsole(uint8_t mode = 3, uint8_t machineRow = 0, uint8_t machineColumn = 0,
                      size_t textBudget = TextStorage::kUnlimited)
      : machine(mode, machineRow, machineColumn), texts(textBudget) {
    startConsole(screen, machine);
  }

  // The tracked cursor as "row,column".
  std::string cursor() const {
    return std::to_string(screen.row) + "," + std::to_string(screen.column);
  }

  SimMachine machine;
  TextStorage texts;
  ScreenState screen;
};

}  // namespace htm2txt
