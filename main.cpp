// htm2txt: turns NAME.htm into NAME.txt by deleting every tag.
#include <exception>

#include "converter/main_procedure.h"
#include "platform/os_linux.h"
#include "platform/signals_linux.h"
#include "platform/terminal_linux.h"
#include "runtime/lifecycle.h"

int main() {
  // The last line of defence: whatever failure nothing catches still gives
  // the terminal back and writes out what was written.
  std::set_terminate(htm2txt::endOnUncaughtFailure);
  htm2txt::installTerminationHandlers();
  auto terminal = htm2txt::openLinuxTerminal();
  // The console byte input ("KYBD:") reads the terminal's keys, and the
  // terminal shows what is drawn before the file services wait.
  auto os = htm2txt::newLinuxOs(terminal.get());
  if (!terminal) {
    // The one start-up check with a counterpart here: a screen and a
    // keyboard to work with. Written like the start-up messages, with no
    // line end.
    os->writeStandardOutput("htm2txt needs a terminal: no /dev/tty");
    return 0;
  }
  return htm2txt::runProgram(*os, *terminal, htm2txt::runMainProcedure);
}
