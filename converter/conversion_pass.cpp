#include "converter/conversion_pass.h"

#include "converter/call_sites.h"
#include "converter/program_state.h"
#include "converter/tag_stripper.h"
#include "files/line_io.h"
#include "runtime/runtime.h"

namespace htm2txt {

namespace {

constexpr FileNumber kHtmlFile = 1;
constexpr FileNumber kTextFile = 2;

struct NamedFile {
  std::string_view extension;
  CallSite extensionSite;
  CallSite joinSite;
  CallSite openSite;
  FileNumber number;
  uint16_t mode;
};

constexpr NamedFile kHtmlInput{".htm",         site::kHtmExtension, site::kHtmName,
                               site::kOpenHtm, kHtmlFile,           kModeInput};
constexpr NamedFile kTextOutput{".txt",         site::kTxtExtension, site::kTxtName,
                                site::kOpenTxt, kTextFile,           kModeOutput};

// baseName joined with the file's extension, opened under its number.
void openNamed(Runtime& rt, const ProgramState& s, const NamedFile& file) {
  setCallSite(rt, file.extensionSite);
  Text ending = constantText(rt.texts, file.extension);
  setCallSite(rt, file.joinSite);
  const Text name = concatText(rt.texts, s.baseName, ending);
  ending = Text();
  setCallSite(rt, file.openSite);
  openFile(rt.files, file.number, name, file.mode, 128);
}

// One line of NAME.htm through the tag stripper into one line of NAME.txt.
void convertLine(Runtime& rt, ProgramState& s) {
  setCallSite(rt, site::kReadLine);
  assignText(s.lineText, readLine(rt.files, kHtmlFile));
  stripLine(rt, s);
  setCallSite(rt, site::kWriteText);
  writeText(rt.files, kTextFile, s.outText);
  setCallSite(rt, site::kWriteLineEnd);
  writeLineEnd(rt.files, kTextFile);
  assignText(s.outText, constantText(rt.texts, ""));
}

// Only the end of the input is a finished conversion. Any other error that
// ended the read loop (a full disk, an over-long line, a failing read) is
// reported with the call site where it was raised, once the closing step has
// kept every line written: the closing screen would call the file ready.
void reportUnfinishedConversion(Runtime& rt) {
  if (rt.errors.currentError != err::kInputPastEnd) reportFatalError(rt);
}

}  // namespace

void runConversionPass(Runtime& rt, ProgramState& s) {
  setCallSite(rt, site::kCopyName);
  assignText(rt.texts, s.baseName, s.enteredName);
  openNamed(rt, s, kHtmlInput);
  openNamed(rt, s, kTextOutput);

  // The read loop has no test of its own for the end of the input: it runs
  // until an error, normally the end of NAME.htm, takes the trap.
  runUnderTrap(rt, [&] {
    for (;;) convertLine(rt, s);
  });

  // The closing step, reached only through the trap.
  setCallSite(rt, site::kCloseFiles);
  closeAllFiles(rt.files);
  reportUnfinishedConversion(rt);
}

}  // namespace htm2txt
