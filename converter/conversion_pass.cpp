#include "converter/conversion_pass.h"

#include "converter/program_state.h"
#include "converter/tag_stripper.h"
#include "files/line_io.h"
#include "runtime/runtime.h"

namespace htm2txt {

namespace {

constexpr FileNumber kHtmlFile = 1;
constexpr FileNumber kTextFile = 2;

// baseName joined with an extension, opened under a number.
void openNamed(Runtime& rt, const ProgramState& s, std::string_view extension,
               CallSite constantSite, FileNumber number, uint16_t mode) {
  setCallSite(rt, constantSite);
  Text ending = constantText(rt.texts, extension);
  setCallSite(rt, constantSite + 4);
  Text name = concatText(rt.texts, s.baseName, ending);
  ending = Text();
  setCallSite(rt, constantSite + 20);
  openFile(rt, number, name, mode, 128);
}

}  // namespace

void runConversionPass(Runtime& rt, ProgramState& s) {
  setCallSite(rt, 198);
  assignText(rt.texts, s.baseName, s.enteredName);
  openNamed(rt, s, ".htm", 213, kHtmlFile, kModeInput);
  openNamed(rt, s, ".txt", 248, kTextFile, kModeOutput);

  setErrorTrap(rt, true);
  try {
    for (;;) {
      setCallSite(rt, 287);
      Text line = readLine(rt, kHtmlFile);
      setCallSite(rt, 294);
      assignText(s.lineText, std::move(line));
      stripLine(rt, s);
      setCallSite(rt, 560);
      writeText(rt, kTextFile, s.outText);
      setCallSite(rt, 564);
      writeLineEnd(rt, kTextFile);
      setCallSite(rt, 574);
      Text empty = constantText(rt.texts, "");
      setCallSite(rt, 581);
      assignText(s.outText, std::move(empty));
    }
  } catch (const RunError& e) {
    handleRaisedError(rt, e.code);
  }

  // The closing step, reached only through the trap.
  setCallSite(rt, 588);
  closeAllFiles(rt);
  // Only the end of the input is a finished conversion. Any other error
  // (a full disk, an over-long line, a failing read) is reported with the
  // call site where it was raised, after every line written was kept.
  if (rt.errors.currentError != err::kInputPastEnd) setErrorTrap(rt, false);
}

}  // namespace htm2txt
