// htm2txt: turns NAME.htm into NAME.txt by deleting every tag.
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "converter/main_procedure.h"
#include "converter/whole_blocks.h"
#include "platform/os/memory_linux.h"
#include "platform/os/os_linux.h"
#include "platform/signals_linux.h"
#include "platform/terminal/terminal_linux.h"
#include "runtime/lifecycle.h"

namespace {

// The file services reach the terminal through this, so that they can be
// made before the terminal is opened: everything that start-up allocates
// is had before the terminal's settings are changed.
class TerminalLink final : public htm2txt::ConsoleLink {
 public:
  htm2txt::LinuxTerminal* terminal = nullptr;

  uint8_t readKeyByte() override { return terminal->readKeyByte(); }
  void beforeWait() override {
    if (terminal != nullptr) terminal->beforeWait();
  }
};

// The start-up message of a program that cannot have the memory it needs;
// the program then ends with status 0, the terminal untouched.
int tooBig() {
  htm2txt::writeStartupMessage("Program too big");
  return 0;
}

}  // namespace

int main() {
  // The last line of defence: whatever failure nothing catches still gives
  // the terminal back and writes out what was written.
  std::set_terminate(htm2txt::endOnUncaughtFailure);
  htm2txt::installTerminationHandlers();
  // The scan of the conversion in the widest vectors the processor has,
  // unless HTM2TXT_VECTOR names another form (portable, to compare the
  // two).
  htm2txt::chooseVectorTarget(htm2txt::vectorTargetNamed(std::getenv("HTM2TXT_VECTOR")));
  // The start-up checks with a counterpart here, each written like the
  // start-up messages, with no line end: first the memory that every run
  // needs, had before anything of the run is made (an error could not even
  // be reported without it), then a screen and a keyboard to work with.
  if (!htm2txt::memoryCanBeHad(htm2txt::kRunMemoryBytes)) return tooBig();
  TerminalLink link;
  std::unique_ptr<htm2txt::LinuxTerminal> terminal;
  std::unique_ptr<htm2txt::OsServices> os;
  try {
    // The console byte input ("KYBD:") reads the terminal's keys, and the
    // terminal shows what is drawn before the file services wait.
    os = htm2txt::newLinuxOs(&link);
    terminal = htm2txt::openLinuxTerminal();
  } catch (const std::bad_alloc&) {
    // The room made sure of above covers these; should a library's own
    // needs have outgrown it, the end is the same, the terminal as it was.
    return tooBig();
  }
  if (!terminal) {
    os->writeStandardOutput("htm2txt needs a terminal: no /dev/tty");
    return 0;
  }
  link.terminal = terminal.get();
  return htm2txt::runProgram(*os, *terminal, htm2txt::runMainProcedure);
}
