#include "converter/conversion_pass.h"

#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "base/byte_scan.h"
#include "base/pc_codes.h"
#include "base/system_errors.h"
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

// Whole lines at once: where NAME.htm's buffer holds whole lines, none of
// them over 32,750 bytes, and the text storage has room for everything the
// exact path would make for any of them, none of the requests and text
// operations of those lines can fail except the writes. Their kept bytes
// and line ends are collected and written as one request; the variables
// are left as the exact path leaves them. A write that the disk cuts short
// is reported as the exact path's request would have been: the line whose
// text or line end holds the first byte that did not fit becomes the
// current line, at 560 when the byte is in its text, else 564. A line begun
// near the end of the buffer is not left to the exact path: the buffer is
// topped up after it, until the input ends or something else than the
// buffer's end stops the lines.
class BulkConverter {
 public:
  // The input taken at once, and room for its output: a line of n bytes
  // gives at most n + 2, and the scan writes up to 64 bytes ahead.
  static constexpr size_t kInputSize = 128 * 1024;
  static constexpr size_t kOutputSize = 2 * kInputSize + 64;

  BulkConverter() : out_(new (std::nothrow) uint8_t[kOutputSize]) {}

  void convertBufferedLines(Runtime& rt, ProgramState& s) {
    if (!out_ || !writesToDisk(rt.files, kTextFile) || !s.outText.empty()) return;
    for (;;) {
      if (!rt.texts.hasRoom(8, 6 * TextStorage::pieceSize(TextStorage::kMaxLength))) return;
      std::span<const uint8_t> input = bufferedInput(rt.files, kHtmlFile);
      if (input.size() > kInputSize) input = input.first(kInputSize);
      bool inTag = s.inTag != 0;
      const WholeLines lines = stripWholeLines(input, inTag, out_.get(), TextStorage::kMaxLength);
      if (lines.lastLine != nullptr) {
        writeLinesAtOnce(rt, s, input.first(lines.taken), lines.written);
        takeBufferedInput(rt.files, kHtmlFile, lines.taken);
        setCallSite(rt, site::kReadLine);
        assignBytes(rt.texts, s.lineText, {lines.lastLine, lines.lastLineEnd});
        if (lines.lastByte != nullptr) assignBytes(rt.texts, s.ch, {lines.lastByte, 1});
        s.inTag = inTag ? 1 : 0;
      }
      if (lines.stop != WholeLines::Stop::moreInput || !readMoreInput(rt.files, kHtmlFile)) return;
    }
  }

 private:
  // Writes the used bytes of output of the lines of input; on a short or
  // failing write, the variables become what the exact path leaves at the
  // request that failed, and its error is raised.
  void writeLinesAtOnce(Runtime& rt, ProgramState& s, std::span<const uint8_t> input, size_t used) {
    uint32_t written = 0;
    const SystemStatus status = writeLines(rt.files, kTextFile, {out_.get(), used}, written);
    if (status.ok() && written == used) return;
    const size_t cut = status.ok() ? written : 0;
    // The lines again, to the one whose output holds the cut.
    bool inTag = s.inTag != 0;
    const uint8_t* p = input.data();
    const uint8_t* const inputEnd = p + input.size();
    size_t position = 0;
    const uint8_t* lastByte = nullptr;
    for (;;) {
      const uint8_t* stop = findEither(p, inputEnd, kCarriageReturn, kEndOfFileMark);
      uint8_t* text = out_.get() + position;
      const size_t kept = stripRuns({p, stop}, inTag, text);
      if (stop > p) lastByte = stop - 1;
      if (cut < position + kept + 2) {
        const uint8_t* next = stop + 1;
        if (*next == kLineFeed) ++next;
        takeBufferedInput(rt.files, kHtmlFile, static_cast<size_t>(next - input.data()));
        setCallSite(rt, site::kReadLine);
        assignBytes(rt.texts, s.lineText, {p, stop});
        if (lastByte != nullptr) assignBytes(rt.texts, s.ch, {lastByte, 1});
        assignBytes(rt.texts, s.outText, {text, kept});
        s.inTag = inTag ? 1 : 0;
        setCallSite(rt, cut < position + kept ? site::kWriteText : site::kWriteLineEnd);
        checkSystemStatus(rt.files.os, status);
        raiseError(err::kDiskFull);
      }
      position += kept + 2;
      p = stop + 1;
      if (*p == kLineFeed) ++p;
    }
  }

  std::unique_ptr<uint8_t[]> out_;
};

// Only the end of the input is a finished conversion. Any other error that
// ended the read loop (a full disk, an over-long line, a failing read) is
// reported with the call site where it was raised, once the closing step has
// kept every line written: the closing screen would call the file ready.
void reportUnfinishedConversion(Runtime& rt) {
  if (rt.errors.currentError != err::kInputPastEnd) reportFatalError(rt);
}

}  // namespace

void runConversionPass(Runtime& rt, ProgramState& s, LineConversion conversion) {
  setCallSite(rt, site::kCopyName);
  assignText(rt.texts, s.baseName, s.enteredName);
  openNamed(rt, s, kHtmlInput);
  openNamed(rt, s, kTextOutput);

  // The read loop has no test of its own for the end of the input: it runs
  // until an error, normally the end of NAME.htm, takes the trap.
  BulkConverter bulk;
  runUnderTrap(rt, [&] {
    for (;;) {
      if (conversion == LineConversion::bulkWherePossible) bulk.convertBufferedLines(rt, s);
      convertLine(rt, s);
    }
  });

  // The closing step, reached only through the trap.
  setCallSite(rt, site::kCloseFiles);
  closeAllFiles(rt.files);
  reportUnfinishedConversion(rt);
}

}  // namespace htm2txt
