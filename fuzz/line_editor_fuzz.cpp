// Fuzz target: the keyboard line editor and the value taken from a line.
//
// First the input bytes are one typed line: takeValue must give the first
// field by the rules restated in the model below. Then the same bytes are
// keys (each byte a character code; a 0 byte takes the next byte as the
// scan code of a key without a character): they are fed to the editor one
// at a time up to Enter, and the line it holds, the screen it echoed to and
// the cursor are checked against a model of the buffer; finally
// promptAndReadLine gets the same keys and must return the model's value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/pc_codes.h"
#include "base/text.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "testing/sim_machine.h"

namespace htm2txt {
namespace {

constexpr size_t kCapacity = 255;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "line editor fuzz: %s\n", what);
  std::abort();
}

// The first field of a line: blanks, tabs and line feeds in front are
// skipped; a double quote there starts a quoted value that runs to the next
// double quote (or the end); otherwise the value runs to the first comma
// (or the end).
std::string modelValue(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  std::string value;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) value.push_back(line[i]);
  } else {
    for (; i < line.size() && line[i] != ','; ++i) value.push_back(line[i]);
  }
  return value;
}

// The keys the input stands for, up to and without the first Enter.
std::vector<KeyStroke> keysOf(std::string_view data) {
  std::vector<KeyStroke> keys;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto code = static_cast<uint8_t>(data[i]);
    if (code == kEnterKey.charCode) break;
    uint8_t scan = 0;
    if (code == 0 && i + 1 < data.size()) scan = static_cast<uint8_t>(data[++i]);
    keys.push_back({code, scan});
  }
  return keys;
}

// The line the editor holds after the keys.
std::string modelLine(const std::vector<KeyStroke>& keys) {
  std::string line;
  for (const KeyStroke key : keys) {
    if (key.charCode == kBackspaceKey.charCode ||
        (key.charCode == 0 && key.scanCode == kLeftArrowScan)) {
      if (!line.empty()) line.pop_back();
    } else if (key.charCode == kEscKey.charCode) {
      line.clear();
    } else if (line.size() < kCapacity) {
      line.push_back(static_cast<char>(key.charCode));
    }
  }
  return line;
}

std::string asString(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One machine for every run: making its screen memory anew for each input
// would cost more than the input. The editing check clears the screen
// before it starts.
SimMachine& sharedMachine() {
  static SimMachine* machine = new SimMachine;
  return *machine;
}

// Feeds the keys to an editor on a cleared screen and checks the line, the
// echo (the line from row 1, column 1, blanks after it) and the cursor
// (resting behind the last byte).
void editOnScreen(const std::vector<KeyStroke>& keys, const std::string& expected) {
  SimMachine& machine = sharedMachine();
  TextStorage texts;
  ScreenState screen;
  startConsole(screen, machine);
  clearScreen(screen);
  LineEditor editor;
  for (const KeyStroke key : keys) check(!feedKey(screen, editor, key), "a key ended the edit");
  check(asString(editor.line()) == expected, "edited line differs");

  std::string shown;
  for (int r = 1; r <= 4; ++r) shown += machine.row(r);
  std::string echo = expected;
  echo.resize(shown.size(), ' ');
  check(shown == echo, "echo on the screen differs");
  check(screen.row == expected.size() / 80 + 1, "cursor row differs");
  check(screen.column == expected.size() % 80 + 1, "cursor column differs");
  check(feedKey(screen, editor, kEnterKey), "Enter did not end the edit");
}

// The whole prompt on the keys, with Enter after them.
void promptOnKeys(const std::vector<KeyStroke>& keys, const std::string& expected) {
  SimMachine& machine = sharedMachine();
  TextStorage texts;
  ScreenState screen;
  startConsole(screen, machine);
  for (const KeyStroke key : keys) machine.pressKey(key);
  machine.pressKey(kEnterKey);
  {
    const Text prompt = constantText(texts, "Name:");
    const Text value = promptAndReadLine(screen, texts, prompt);
    check(value.view() == expected, "prompt value differs");
  }
  check(machine.keysLeft() == 0, "keys left after Enter");
  check(texts.liveValues() == 0, "text storage not given back");
}

}  // namespace
}  // namespace htm2txt

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace htm2txt;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);

  check(asString(takeValue({bytes, size})) == modelValue(data), "taken value differs");

  const std::vector<KeyStroke> keys = keysOf(data);
  const std::string line = modelLine(keys);
  editOnScreen(keys, line);
  promptOnKeys(keys, modelValue(line));
  return 0;
}
