#include "tools/folder_pass.h"

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/machine_services.h"
#include "base/pc_codes.h"
#include "converter/main_procedure.h"
#include "platform/os/host_names.h"
#include "runtime/lifecycle.h"

namespace htm2txt {

namespace {

constexpr std::string_view kPageExtension = ".htm";
// The most bytes the prompt takes.
constexpr size_t kMaxAnswer = 255;
// Bytes that a typed answer would not hand over as themselves: a
// wildcard, a path separator, a drive's or device's colon.
constexpr std::string_view kSpecial = "*?\\/:";
constexpr std::string_view kReady = "Your text file is ready...";

// A PC whose screen is memory and whose keyboard types what it was given:
// 80 columns, 25 rows, mode 3, and nothing shown anywhere.
class AnsweringMachine final : public MachineServices {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  AnsweringMachine() { blank(); }

  VideoState videoState() override { return {mode_, 0}; }
  void setVideoMode(uint8_t mode) override {
    mode_ = mode;
    blank();
    cursor_ = {0, 0, cursor_.shape};
  }
  CursorInfo readCursor(uint8_t) override { return cursor_; }
  void setCursorPosition(uint8_t, uint8_t row, uint8_t column) override {
    cursor_.row = row;
    cursor_.column = column;
  }
  void setCursorShape(CursorShape shape) override { cursor_.shape = shape; }
  std::span<uint8_t> screenMemory() override { return memory_; }
  void screenWritten() override {}
  bool keyWaiting() override { return !keys_.empty(); }
  // After the keys given, Enter: the prompt never waits.
  KeyStroke readKey() override {
    if (keys_.empty()) return kEnterKey;
    const KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void setLineEditing(bool) override {}

  void type(std::string_view codes) {
    for (const char c : codes) keys_.push_back({static_cast<uint8_t>(c), 0});
    keys_.push_back(kEnterKey);
  }

  // Row r (from 0) from column c (from 0), trailing blanks dropped.
  std::string row(int r, int c = 0) const {
    std::string text;
    for (int column = c; column < kColumns; ++column) {
      text.push_back(static_cast<char>(memory_[static_cast<size_t>(r * kColumns + column) * 2]));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int cursorRow() const { return cursor_.row; }

 private:
  void blank() {
    for (size_t at = 0; at < memory_.size(); at += 2) {
      memory_[at] = ' ';
      memory_[at + 1] = 7;
    }
  }

  uint8_t mode_ = 3;
  CursorInfo cursor_;
  std::array<uint8_t, 32768> memory_;
  std::deque<KeyStroke> keys_;
};

bool endsInPageExtension(std::string_view name) {
  if (name.size() < kPageExtension.size()) return false;
  const std::string_view ending = name.substr(name.size() - kPageExtension.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    if (lowerAscii(static_cast<uint8_t>(ending[i])) != kPageExtension[i]) return false;
  }
  return true;
}

std::string upperCased(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(upperAscii(static_cast<uint8_t>(c)));
  return upper;
}

// The keys that give the program a page's own name at the prompt (base,
// without the extension), or "" when no keys give it: a value ends at a
// comma and loses its leading blanks, unless quoted, and a quoted one ends
// at the next double quote.
std::string ownKeys(std::string_view base) {
  if (base.empty()) return {};
  for (const char c : base) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte > 0x7e || kSpecial.find(c) != std::string_view::npos) return {};
  }
  std::string keys;
  if (base.find(',') != std::string_view::npos || base.front() == ' ') {
    if (base.find('"') == std::string_view::npos) keys = "\"" + std::string(base) + "\"";
  } else if (base.front() != '"') {
    keys = base;
  }
  return keys.size() <= kMaxAnswer ? keys : std::string();
}

// Whether every byte of a short name can be typed: the keyboard delivers
// Backspace, Enter and Esc, and nothing at all for 0, as codes of their own.
bool typable(std::string_view shortName) {
  return std::none_of(shortName.begin(), shortName.end(), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte == 0 || byte == kBackspaceKey.charCode || byte == kEnterKey.charCode ||
           byte == kEscapeByte;
  });
}

// The host path that an answer's page opens for reading, as the file
// table hands the name over: upper-cased, the answer's spelling beside it.
HostPath pageOpenedBy(FolderMemory& memory, std::string_view answer) {
  const std::string spelling = std::string(answer) + std::string(kPageExtension);
  return findHostPath(upperCased(spelling), spelling, true, &memory.listed,
                      memory.indexed ? &memory.index : nullptr);
}

std::string opensOther(FolderMemory& memory, const PlannedPage& page) {
  const HostPath opened = pageOpenedBy(memory, page.answer);
  if (opened.status.ok() && opened.path == page.hostName) return {};
  return cp437ToHostName(page.keys) + " opens " +
         (opened.status.ok() ? opened.path : std::string("nothing"));
}

}  // namespace

SystemStatus planFolder(FolderMemory& memory, std::vector<PlannedPage>& pages) {
  pages.clear();
  // The listing, as the dialogue's directory search makes it.
  std::vector<DirectoryEntry> listed;
  std::vector<std::string> listedHostNames;
  const HostDirectory resolved = resolveDirectory("*.htm", {}, &memory.listed);
  if (!resolved.status.ok()) return resolved.status;
  const SystemStatus status =
      searchHostDirectory(resolved.directory, resolved.last, kAttributeDirectory, listed,
                          &memory.listed, &listedHostNames);
  if (!status.ok()) return status;
  memory.listed.markDelivered(listed.size());
  std::unordered_map<std::string, const DirectoryEntry*> shortNames;
  for (size_t i = 0; i < listed.size(); ++i) shortNames.emplace(listedHostNames[i], &listed[i]);

  std::error_code failure;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(".", failure), end; !failure && it != end;
       it.increment(failure)) {
    std::string name = it->path().filename().string();
    if (name[0] == '.' || !endsInPageExtension(name)) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(std::move(name));
  }
  if (failure) return SystemStatus::failure(3);
  std::sort(names.begin(), names.end());

  for (std::string& name : names) {
    PlannedPage page;
    page.hostName = std::move(name);
    const std::string_view base =
        std::string_view(page.hostName).substr(0, page.hostName.size() - kPageExtension.size());
    page.keys = ownKeys(base);
    page.answer = page.keys.size() >= 2 && page.keys.front() == '"'
                      ? page.keys.substr(1, page.keys.size() - 2)
                      : page.keys;
    // The page as the listing shows it, where its own name is no answer.
    const auto takeShortName = [&] {
      const auto found = shortNames.find(page.hostName);
      if (found == shortNames.end()) {
        page.problem = "not in the program's listing";
        return;
      }
      const std::string& shortName = found->second->name;
      const bool isPage = endsInPageExtension(shortName);
      page.answer = isPage ? shortName.substr(0, shortName.size() - kPageExtension.size()) : "";
      page.keys = isPage && typable(page.answer) ? page.answer : "";
      if (page.keys.empty()) {
        page.problem = "its short name " + cp437ToHostName(shortName) + " cannot be typed";
      }
    };
    const bool ownName = !page.keys.empty();
    if (!ownName) takeShortName();
    // A page whose own name opens another page (index.HTM beside
    // index.htm) is typed as the listing shows it.
    if (page.problem.empty()) {
      std::string other = opensOther(memory, page);
      if (!other.empty() && ownName) {
        const std::string own = page.answer;
        takeShortName();
        if (page.problem.empty() && page.answer != own) other = opensOther(memory, page);
      }
      if (page.problem.empty() && !other.empty()) page.problem = "no answer opens it: " + other;
    }
    pages.push_back(std::move(page));
  }
  return SystemStatus::success();
}

std::string checkPlannedPage(FolderMemory& memory, const PlannedPage& page) {
  const HostPath opened = pageOpenedBy(memory, page.answer);
  if (opened.status.ok() && opened.path == page.hostName) return {};
  if (!opened.status.ok()) return "removed or renamed since the folder was listed";
  return "removed or renamed since the folder was listed: " + cp437ToHostName(page.keys) +
         " opens " + opened.path + " now";
}

std::string convertPlannedPage(OsServices& os, const PlannedPage& page) {
  AnsweringMachine machine;
  machine.type(page.keys);
  runProgram(os, machine, runMainProcedureListedBefore);
  // A report stands on its own row, where the cursor is left.
  const std::string last = machine.row(machine.cursorRow());
  if (last.rfind("Error ", 0) == 0) return last;
  if (machine.row(9, 19).rfind(kReady, 0) == 0) return {};
  return "ended without the closing screen";
}

std::string explainOutcome(const std::string& outcome, const std::string& hostPath) {
  if (outcome != "Error 15 at pgm-ctr: 287") return outcome;
  std::ifstream page(hostPath, std::ios::binary);
  bool lineFeedAlone = false;
  char previous = 0;
  std::array<char, 65536> block;
  while (page.read(block.data(), block.size()) || page.gcount() > 0) {
    for (const char c : std::span(block.data(), static_cast<size_t>(page.gcount()))) {
      if (c == '\n') {
        if (previous == '\r') return outcome;
        lineFeedAlone = true;
      }
      previous = c;
    }
  }
  if (!lineFeedAlone) return outcome;
  return outcome +
         " (its lines end in LF alone, which the program does not take for line ends, so that"
         " they make one line longer than 32,750 bytes: give the page CR LF line ends first,"
         " with unix2dos or sed -i 's/$/\\r/')";
}

}  // namespace htm2txt
