#include "console/line_editor.h"

#include "base/pc_codes.h"
#include "base/text.h"
#include "console/screen.h"

namespace htm2txt {

namespace {

constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kComma = 0x2c;

// Blanks the cell of the last echoed byte and leaves the cursor on it. The
// echo wraps at the right edge, so this walks back across row boundaries; a
// deferred scroll is carried out first so that the byte is where the
// cursor's row says it is.
void blankLastEcho(ScreenState& screen) {
  carryOutPendingWrap(screen);
  moveCursorBack(screen);
  putText(screen, " ");
  moveCursorBack(screen);
}

void removeLastByte(ScreenState& screen, LineEditor& editor) {
  if (editor.count == 0) return;
  --editor.count;
  blankLastEcho(screen);
}

}  // namespace

bool feedKey(ScreenState& screen, LineEditor& editor, KeyStroke key) {
  if (key.charCode == kEnterKey.charCode) return true;
  if (key.charCode == kBackspaceKey.charCode ||
      (key.charCode == 0 && key.scanCode == kLeftArrowScan)) {
    removeLastByte(screen, editor);
    return false;
  }
  if (key.charCode == kEscKey.charCode) {
    while (editor.count > 0) removeLastByte(screen, editor);
    return false;
  }
  if (editor.count >= LineEditor::kCapacity) return false;
  editor.bytes[editor.count++] = key.charCode;
  putText(screen, std::span<const uint8_t>(&key.charCode, 1));
  return false;
}

std::span<const uint8_t> takeValue(std::span<const uint8_t> line) {
  size_t start = 0;
  while (start < line.size() &&
         (line[start] == kBlank || line[start] == kTabByte || line[start] == kLineFeed)) {
    ++start;
  }
  std::span<const uint8_t> rest = line.subspan(start);
  uint8_t stop = kComma;
  if (!rest.empty() && rest[0] == kQuote) {
    rest = rest.subspan(1);
    stop = kQuote;
  }
  size_t end = 0;
  while (end < rest.size() && rest[end] != stop) ++end;
  return rest.first(end);
}

Text promptAndReadLine(ScreenState& screen, TextStorage& texts, const Text& prompt) {
  putText(screen, prompt.bytes());
  putText(screen, "?");
  putText(screen, " ");

  const bool wasVisible = screen.cursorVisible;
  if (!wasVisible) setCursorVisible(screen, true);
  LineEditor editor;
  // readKey waits for a key itself; type-ahead comes first, in order.
  screen.machine->setLineEditing(true);
  while (!feedKey(screen, editor, screen.machine->readKey())) {
  }
  screen.machine->setLineEditing(false);
  if (!wasVisible) setCursorVisible(screen, false);
  printLineEnd(screen);

  return Text::fromBytes(texts, takeValue(editor.line()));
}

}  // namespace htm2txt
