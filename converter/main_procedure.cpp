#include "converter/main_procedure.h"

#include <optional>

#include "console/directory_listing.h"
#include "console/line_editor.h"
#include "converter/call_sites.h"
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

// One line of the closing screen; an empty line cannot fail, so it has no
// site a report could show.
struct ClosingLine {
  std::string_view text;
  std::optional<CallSite> constantSite;
};

constexpr ClosingLine kClosingLines[] = {
    {"Your text file is ready...", site::kReadyText},
    {"", std::nullopt},
    {"", std::nullopt},
    {"If you like this program send $1.00 to:", site::kSendText},
    {"", std::nullopt},
    {kAddress, site::kAddressText},
    {"", std::nullopt},
    {"Include your e-mail address so we can send you any upgrades!!", site::kUpgradesText},
};

// A constant printed as one line, then the line end. Making the constant is
// the one step that can fail (not for the empty text).
void printLine(Runtime& rt, std::string_view line, std::optional<CallSite> constantSite) {
  if (constantSite) setCallSite(rt, *constantSite);
  const Text text = constantText(rt.texts, line);
  printText(rt.screen, text);
  printLineEnd(rt.screen);
}

void runDialogue(Runtime& rt, ProgramState& s, bool listing) {
  clearScreen(rt.screen);
  printLine(rt, "", std::nullopt);
  printLine(rt, kTitle, site::kTitleText);
  if (listing) {
    setCallSite(rt, site::kPatternText);
    const Text pattern = constantText(rt.texts, "*.htm");
    setCallSite(rt, site::kListDirectory);
    listDirectory(rt.screen, rt.os, pattern);
  }
  {
    // The prompt's constant has no number of its own: it is made for the
    // call that makes the answer, and reports with it.
    setCallSite(rt, site::kReadAnswer);
    const Text prompt = constantText(rt.texts, kPrompt);
    assignText(s.enteredName, promptAndReadLine(rt.screen, rt.texts, prompt));
  }

  runConversionPass(rt, s);

  clearScreen(rt.screen);
  setCallSite(rt, site::kLocateClosing);
  locateCursor(rt.screen, 10, 20);
  for (const ClosingLine& line : kClosingLines) printLine(rt, line.text, line.constantSite);
}

// The whole procedure, with or without the listing.
[[noreturn]] void runProcedure(Runtime& rt, bool listing) {
  resetRunState(rt);
  ProgramState state;
  try {
    runDialogue(rt, state, listing);
  } catch (const RunError& e) {
    // The trap is taken only inside the conversion pass, which catches its
    // own errors; every error that reaches here is fatal.
    handleRaisedError(rt, e.code);
    reportFatalError(rt);
  }
  endProgram(rt);
}

}  // namespace

void runMainProcedure(Runtime& rt) { runProcedure(rt, true); }

void runMainProcedureListedBefore(Runtime& rt) { runProcedure(rt, false); }

}  // namespace htm2txt
