// The frame of one run: the platform services and the single records of
// the whole program.
#pragma once

#include "base/machine_services.h"
#include "base/os_services.h"
#include "base/text.h"
#include "console/screen.h"
#include "files/file_table.h"
#include "runtime/error_trap.h"

namespace htm2txt {

struct Runtime {
  Runtime(OsServices& os, MachineServices& machine, size_t textBudget = TextStorage::kUnlimited)
      : os(os), machine(machine), texts(textBudget), files(os, texts, screen) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  OsServices& os;
  MachineServices& machine;
  TextStorage texts;
  ErrorState errors;
  ScreenState screen;  // taken over by startConsole
  FileTable files;
};

}  // namespace htm2txt
