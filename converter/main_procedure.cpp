#include "converter/main_procedure.h"

#include "console/directory_listing.h"
#include "console/line_editor.h"
#include "converter/conversion_pass.h"
#include "converter/program_state.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"

namespace htm2txt {

namespace {

constexpr std::string_view kTitle = "HTM2TXT: HTML to plain text converter - strips all tags";
constexpr std::string_view kPrompt = "Enter the HTM filename with NO HTM extension!:";
constexpr std::string_view kAddress = "The htm2txt project, via its repository issue list.";
static_assert(kTitle.size() == 55);
static_assert(kAddress.size() == 51);

constexpr std::string_view kClosingLines[8] = {
    "Your text file is ready...",
    "",
    "",
    "If you like this program send $1.00 to:",
    "",
    kAddress,
    "",
    "Include your e-mail address so we can send you any upgrades!!",
};

// A constant printed as one line: made at constantSite, printed at
// printSite, then the line end.
void printLine(Runtime& rt, std::string_view line, CallSite constantSite, CallSite printSite) {
  setCallSite(rt, constantSite);
  const Text text = constantText(rt.texts, line);
  setCallSite(rt, printSite);
  printText(rt.screen, text);
  printLineEnd(rt.screen);
}

void runDialogue(Runtime& rt, ProgramState& s) {
  clearScreen(rt.screen);
  printLine(rt, "", 125, 129);
  printLine(rt, kTitle, 140, 144);
  {
    setCallSite(rt, 155);
    const Text pattern = constantText(rt.texts, "*.htm");
    setCallSite(rt, 159);
    listDirectory(rt, pattern);
  }
  {
    setCallSite(rt, 176);
    const Text prompt = constantText(rt.texts, kPrompt);
    Text answer = promptAndReadLine(rt, prompt);
    setCallSite(rt, 183);
    assignText(s.enteredName, std::move(answer));
  }

  runConversionPass(rt, s);

  clearScreen(rt.screen);
  setCallSite(rt, 603);
  locateCursor(rt.screen, 10, 20);
  for (int k = 1; k <= 8; ++k) {
    printLine(rt, kClosingLines[k - 1], static_cast<CallSite>(595 + 15 * k),
              static_cast<CallSite>(599 + 15 * k));
  }
}

}  // namespace

void runMainProcedure(Runtime& rt) {
  resetRunState(rt);
  ProgramState state;
  try {
    runDialogue(rt, state);
  } catch (const RunError& e) {
    handleRaisedError(rt, e.code);
    // handleRaisedError reports every error that reaches here as fatal: the
    // trap is taken only inside the conversion pass, which catches its own
    // errors, and once taken the error stays in handling. The report below
    // is the can't-happen path.
    reportFatalError(rt);
  }
  endProgram(rt);
}

}  // namespace htm2txt
