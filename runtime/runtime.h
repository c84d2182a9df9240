// The run-time frame of one run: the platform services and the single
// records of the whole program.
#pragma once

#include "console/screen.h"
#include "files/file_table.h"
#include "runtime/errors.h"
#include "runtime/machine_services.h"
#include "runtime/os_services.h"
#include "runtime/text.h"

namespace htm2txt {

struct Runtime {
  Runtime(OsServices& os, MachineServices& machine, size_t textBudget = TextStorage::kUnlimited)
      : os(os), machine(machine), texts(textBudget) {
    screen.machine = &machine;
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  OsServices& os;
  MachineServices& machine;
  TextStorage texts;
  ErrorState errors;
  ScreenState screen;
  FileTable files;
};

}  // namespace htm2txt
