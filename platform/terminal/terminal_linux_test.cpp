#include "platform/terminal/terminal_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "platform/memory_test_helpers.h"
#include "platform/signals_linux.h"
#include "platform/terminal/key_decoder.h"
#include "testing/process_waits.h"
#include "testing/sim_machine.h"
#include "testing/terminal_bytes.h"

namespace htm2txt {
namespace {

constexpr CursorShape kShown{6, 7};
constexpr CursorShape kHidden{6 | kCursorHiddenBit, 7};

std::string describe(KeyStroke key) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X/%02X", key.charCode, key.scanCode);
  return text;
}

// Sets LC_ALL for the life of the object: the terminal takes its character
// set from the locale when it opens.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    if (const char* old = getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", locale, 1);
  }
  ~ScopedLocale() {
    if (old_) {
      setenv("LC_ALL", old_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A pseudo-terminal: the terminal under test works on the slave side, the
// test types and reads what was drawn on the master side.
class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    resize(rows, columns);
  }
  ~PseudoTerminal() {
    closeMaster();
    if (slave_ >= 0) close(slave_);
  }

  bool ready() const { return master_ >= 0 && slave_ >= 0; }
  // The terminal's new size; its program learns of it by SIGWINCH.
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  int slave() const { return slave_; }
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything written to the terminal since the last call: a marker is
  // written after it, and the master side is read up to the marker.
  std::string output() {
    static const std::string kMarker = "<end of output>";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.size() < kMarker.size() ||
           text.compare(text.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no end marker in: " << text;
        return text;
      }
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    return text.substr(0, text.size() - kMarker.size());
  }

  // Reads the master side until text has come (the echo of a cooked
  // terminal, a drawing): what was read up to and with it, or nullopt when
  // it did not come within 5 seconds.
  std::optional<std::string> readUntil(std::string_view text) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) return std::nullopt;
      seen.append(buffer, static_cast<size_t>(count));
    }
    return seen;
  }
  bool waitForEcho(std::string_view text) { return readUntil(text).has_value(); }

  // Sets or clears input flags of the terminal's settings.
  void setInputFlags(tcflag_t set, tcflag_t clear) {
    termios now = settings();
    now.c_iflag = (now.c_iflag | set) & ~clear;
    tcsetattr(slave_, TCSANOW, &now);
  }

  // The bytes written on the slave side that nobody has read yet.
  int unreadOutput() const {
    int count = 0;
    return ioctl(master_, FIONREAD, &count) == 0 ? count : -1;
  }

  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Writes text into the screen memory at row, column (from 1) of a grid of
// the given width.
void put(LinuxTerminal& terminal, int width, int row, int column, std::string_view text,
         uint8_t attribute = 7) {
  std::span<uint8_t> memory = terminal.screenMemory();
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t cell = static_cast<size_t>((row - 1) * width + column - 1) + i;
    memory[cell * 2] = static_cast<uint8_t>(text[i]);
    memory[cell * 2 + 1] = attribute;
  }
}

// Opens the terminal on the pseudo-terminal, hides the cursor and takes the
// first drawing of the blank grid.
std::unique_ptr<LinuxTerminal> openDrawn(PseudoTerminal& pty, std::string* firstDrawing) {
  std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
  if (!terminal) return terminal;
  terminal->setCursorShape(kHidden);
  terminal->screenWritten();
  *firstDrawing = pty.output();
  return terminal;
}

// What a drawing holds is the renderer's (screen_renderer_test.cpp); here,
// that the terminal draws page 0 before a wait.
TEST(TerminalOnPty, DrawsWhatChangedBeforeAWait) {
  ScopedLocale locale("C.UTF-8");
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  EXPECT_EQ(first, blankDrawing(25, 80));
  LinuxTerminal& t = *terminal;
  const struct {
    const char* name;
    std::function<void()> change;
    std::string drawing;
  } steps[] = {
      {"one cell", [&] { put(t, 80, 1, 5, "x"); },
       kWrapOff + cursorTo(1, 5) + "x" + cursorTo(1, 1) + kWrapOn},
      {"nothing changed", [] {}, ""},
      {"the cursor moves", [&] { t.setCursorPosition(0, 9, 19); }, cursorTo(10, 20)},
      {"the cursor is shown", [&] { t.setCursorShape(kShown); }, kShow},
      {"a page other than the displayed one", [&] { t.setCursorPosition(1, 3, 3); }, ""},
  };
  for (const auto& step : steps) {
    step.change();
    t.beforeWait();
    EXPECT_EQ(pty.output(), step.drawing) << step.name;
  }
}

// While the program works, screenWritten draws at most every kFrameMs: a
// burst of changes makes a few drawings, not one each; a change after a
// pause is drawn at once.
TEST(TerminalOnPty, WhileTheProgramWorksItDrawsAFrameAtATime) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  for (int i = 0; i < 2000; ++i) {
    put(*terminal, 80, 1 + i / 80 % 25, 1 + i % 80, "x");
    terminal->screenWritten();
  }
  terminal->beforeWait();
  const std::string burst = pty.output();
  size_t drawings = 0;
  for (size_t at = burst.find(kWrapOn); at != std::string::npos; at = burst.find(kWrapOn, at + 1)) {
    ++drawings;
  }
  EXPECT_GE(drawings, 1u);
  EXPECT_LT(drawings, 200u) << "2000 changes";
  std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs + 10));
  put(*terminal, 80, 25, 80, "y");
  terminal->screenWritten();
  EXPECT_EQ(pty.output(), kWrapOff + cursorTo(25, 80) + "y" + cursorTo(1, 1) + kWrapOn);
}

TEST(TerminalOnPty, GlyphsFollowTheLocale) {
  const struct {
    const char* locale;
    std::string drawing;
  } cases[] = {
      {"C.UTF-8", cursorTo(1, 1) + "\u263a" + cursorTo(1, 2) + "\u00e9" + cursorTo(1, 3) +
                      "\u2588" + cursorTo(1, 4) + " a"},
      {"C", cursorTo(1, 1) + "??? a"},
      {"POSIX", cursorTo(1, 1) + "??? a"},
  };
  for (const auto& c : cases) {
    ScopedLocale locale(c.locale);
    PseudoTerminal pty(25, 80);
    ASSERT_TRUE(pty.ready());
    std::string first;
    std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
    ASSERT_TRUE(terminal) << c.locale;
    put(*terminal, 80, 1, 1, std::string("\x01\x82\xdb\0a", 5));
    terminal->beforeWait();
    EXPECT_EQ(pty.output(), kWrapOff + c.drawing + cursorTo(1, 1) + kWrapOn) << c.locale;
  }
}

TEST(TerminalOnPty, NarrowTerminalGetsFortyColumns) {
  const struct {
    int rows;
    int columns;
    uint8_t mode;
    int shownRows;
    int shownColumns;
  } cases[] = {
      {25, 40, 1, 25, 40},
      {25, 79, 1, 25, 40},
      {25, 80, 3, 25, 80},
      {25, 132, 3, 25, 80},
      // A smaller terminal shows the part of the grid that fits.
      {10, 30, 1, 10, 30},
  };
  for (const auto& c : cases) {
    PseudoTerminal pty(c.rows, c.columns);
    ASSERT_TRUE(pty.ready());
    std::string first;
    std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
    const std::string size = std::to_string(c.rows) + " x " + std::to_string(c.columns);
    ASSERT_TRUE(terminal) << size;
    EXPECT_EQ(terminal->videoState().mode, c.mode) << size;
    EXPECT_EQ(first, blankDrawing(c.shownRows, c.shownColumns)) << size;
  }
}

TEST(TerminalOnPty, SetVideoModeRecordsTheModeAndRedrawsAtItsWidth) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  terminal->setVideoMode(1);
  EXPECT_EQ(terminal->videoState().mode, 1);
  terminal->beforeWait();
  // The cursor is hidden already, the colours are the default already.
  std::string expected = kWrapOff + kErase;
  for (int r = 1; r <= 25; ++r) expected += cursorTo(r, 1) + std::string(40, ' ');
  EXPECT_EQ(pty.output(), expected + cursorTo(1, 1) + kWrapOn);
}

TEST(TerminalOnPty, AResizeRedrawsTheGrid) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  put(*terminal, 80, 1, 1, "top");
  terminal->beforeWait();
  pty.output();
  const auto redrawn = [](int rows, int columns) {
    std::string text = kWrapOff + kErase;
    for (int r = 1; r <= rows; ++r) {
      text += cursorTo(r, 1) + (r == 1 ? "top" : "") +
              std::string(static_cast<size_t>(columns - (r == 1 ? 3 : 0)), ' ');
    }
    return text + cursorTo(1, 1) + kWrapOn;
  };
  // Noted before the next drawing.
  pty.resize(20, 60);
  raise(SIGWINCH);
  terminal->beforeWait();
  EXPECT_EQ(pty.output(), redrawn(20, 60)) << "before a wait";
  // Noted while waiting for a key: drawn before the key comes.
  const pthread_t waiting = pthread_self();
  std::thread resizer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.resize(25, 80);
    pthread_kill(waiting, SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.type("k");
  });
  EXPECT_EQ(describe(terminal->readKey()), "6B/25");
  resizer.join();
  EXPECT_EQ(pty.output(), redrawn(25, 80)) << "while waiting for a key";
}

TEST(TerminalOnPty, CursorStartsAtHomeVisible) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
  ASSERT_TRUE(terminal);
  const CursorInfo cursor = terminal->readCursor(0);
  EXPECT_EQ(cursor.row, 0);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(cursor.shape.startLine, 6);
  EXPECT_EQ(cursor.shape.endLine, 7);
  EXPECT_EQ(terminal->videoState().page, 0);
  EXPECT_GE(terminal->screenMemory().size(), 8u * 4096u);
  terminal->setCursorPosition(0, 17, 0);
  terminal->setCursorShape(kHidden);
  EXPECT_EQ(terminal->readCursor(0).row, 17);
  EXPECT_EQ(terminal->readCursor(0).shape.startLine, kHidden.startLine);
}

// Waits for a key without risking a test that hangs: a terminal that still
// buffers lines would never deliver it.
std::optional<KeyStroke> nextKey(LinuxTerminal& terminal) {
  if (!waitUntil([&] { return terminal.keyWaiting(); }, 2000)) return std::nullopt;
  return terminal.readKey();
}

std::string keysRead(LinuxTerminal& terminal, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<KeyStroke> key = nextKey(terminal);
    if (!key) return text + " (no more keys)";
    text += (text.empty() ? "" : " ") + describe(*key);
  }
  return text;
}

TEST(TerminalOnPty, KeysArriveUntranslated) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
  ASSERT_TRUE(terminal);
  terminal->setLineEditing(true);
  // CR would become LF with input translation; Ctrl+C, Ctrl+Z and
  // Ctrl+Backslash would be signals, Ctrl+S and Ctrl+Q flow control, Ctrl+V
  // a quote.
  pty.type(std::string{CR, LF, '\x03', '\x1a', '\x1c', '\x13', '\x11', '\x16', DEL, BS} +
           esc("[D") + "\xc3\xa9");
  EXPECT_EQ(keysRead(*terminal, 12),
            "0D/1C 0A/24 03/2E 1A/2C 1C/2B 13/1F 11/10 16/2F 08/0E 08/0E 00/4B 82/00");
  EXPECT_FALSE(terminal->keyWaiting());
  pty.type(esc("[A") + "x");
  ASSERT_TRUE(waitUntil([&] { return terminal->keyWaiting(); }, 2000));
  EXPECT_EQ(terminal->readKeyByte(), 0) << "Up";
  EXPECT_EQ(terminal->readKeyByte(), 'x');
}

TEST(TerminalOnPty, LoneEscIsToldApartByThePause) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
  ASSERT_TRUE(terminal);
  pty.type(esc(""));
  EXPECT_EQ(keysRead(*terminal, 1), "1B/01");
  pty.type(esc("x"));
  EXPECT_EQ(keysRead(*terminal, 1), "00/2D") << "Alt+x";
}

// With no key typed, the wait for one sleeps in the system until a key
// comes: a wait that came back at once with nothing would keep a
// processor busy for as long as the prompt waits.
TEST(TerminalOnPty, TheWaitForAKeySleepsUntilTheKeyComes) {
  const struct {
    const char* label;
    bool editing;
  } cases[] = {{"outside the line editor", false}, {"in the line editor", true}};
  for (const auto& c : cases) {
    PseudoTerminal pty(25, 80);
    ASSERT_TRUE(pty.ready());
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
      if (!terminal) _exit(91);
      terminal->setLineEditing(c.editing);
      _exit(terminal->readKey().charCode);
    }
    EXPECT_TRUE(waitsIn(pid, SYS_ppoll)) << c.label << ": the wait never slept";
    pty.type("k");
    int status = 0;
    const bool gone = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << c.label << ": " << status;
  }
}

TEST(TerminalOnPty, AKeysBytesMayComeSlowly) {
  // A slow link: 10 ms between the bytes of one key, well within the wait
  // for the rest of a key. On a loaded machine a pause may grow past that
  // wait; such a try shows nothing, and another one is made.
  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < 5; ++attempt) {
    PseudoTerminal pty(25, 80);
    ASSERT_TRUE(pty.ready());
    std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
    ASSERT_TRUE(terminal);
    bool slow = false;  // the time from one write to the end of the next reached the wait
    std::thread typist([&] {
      std::optional<Clock::time_point> before;
      for (const char byte : esc("[D") + "\xc3\xa9") {
        const Clock::time_point start = Clock::now();
        pty.type(std::string(1, byte));
        if (before && Clock::now() - *before >= std::chrono::milliseconds(kKeyByteWaitMs))
          slow = true;
        before = start;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const std::string keys = keysRead(*terminal, 2);
    typist.join();
    if (slow) continue;
    EXPECT_EQ(keys, "00/4B 82/00");
    return;
  }
  GTEST_SKIP()
      << "in each try a pause between two bytes lasted the whole wait for the rest of a key";
}

// Typed into the cooked terminal, which echoes them and keeps them in its
// line buffer (the bytes after the last line end too). Where it turns CR
// into LF on the way in (icrnl, the default), the LF of a line end was
// Enter; where it does not (-icrnl), Enter came as CR, and an LF was
// Ctrl+J.
TEST(TerminalOnPty, KeysTypedBeforeOpeningAreKept) {
  const struct {
    const char* settings;
    bool crToLf;
    std::string typed;
    std::string keys;
  } cases[] = {
      {"icrnl", true, std::string("ab") + CR + "c", "61/1E 62/30 0D/1C 63/2E"},
      {"-icrnl", false, std::string("a") + LF + "b" + CR + "c" + LF + "d",
       "61/1E 0A/24 62/30 0D/1C 63/2E 0A/24 64/20"},
  };
  for (const auto& c : cases) {
    PseudoTerminal pty(25, 80);
    ASSERT_TRUE(pty.ready());
    pty.setInputFlags(c.crToLf ? ICRNL : 0, c.crToLf ? 0 : ICRNL);
    pty.type(c.typed);
    ASSERT_TRUE(pty.waitForEcho(c.typed.substr(c.typed.size() - 1))) << c.settings;
    std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
    ASSERT_TRUE(terminal) << c.settings;
    const size_t keys = static_cast<size_t>(std::count(c.keys.begin(), c.keys.end(), ' ')) + 1;
    EXPECT_EQ(keysRead(*terminal, keys), c.keys) << c.settings;
    // Typed in raw mode: LF is Ctrl+J, CR is Enter.
    pty.type(std::string{LF, CR});
    EXPECT_EQ(keysRead(*terminal, 2), "0A/24 0D/1C") << c.settings;
  }
}

// Bytes typed before raw mode have no timing: an Esc among them is Esc,
// never Alt with the byte after it, and so is the start of a sequence;
// the bytes of one UTF-8 character still make that character.
TEST(TerminalOnPty, KeysTypedBeforeOpeningKeepTheMeaningOfEachByte) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  pty.type(std::string("a") + ESC + "z" + ESC + "[D\xc3\xa9");
  ASSERT_TRUE(pty.waitForEcho("\xc3\xa9"));
  std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
  ASSERT_TRUE(terminal);
  EXPECT_EQ(keysRead(*terminal, 7), "61/1E 1B/01 7A/2C 1B/01 5B/1A 44/20 82/00");
  EXPECT_FALSE(terminal->keyWaiting());
  pty.type(esc("z"));
  EXPECT_EQ(keysRead(*terminal, 1), "00/2C") << "Alt+z typed in raw mode";
}

// Bytes typed while the program works are read at each frame with their
// time: an Esc and a letter typed apart stay two keys, however late the
// program comes to read them; typed together they are Alt with the letter.
TEST(TerminalOnPty, KeysTypedWhileTheProgramWorksKeepTheirTiming) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  const auto frameLater = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs + 5));
    terminal->screenWritten();
  };
  pty.type(esc(""));
  frameLater();
  std::this_thread::sleep_for(std::chrono::milliseconds(kKeyByteWaitMs * 2));
  pty.type("z");
  frameLater();
  pty.type(esc("y"));
  frameLater();
  std::this_thread::sleep_for(std::chrono::milliseconds(kKeyByteWaitMs * 2));
  EXPECT_EQ(keysRead(*terminal, 3), "1B/01 7A/2C 00/15");
}

// A paste at the prompt: every key comes, in order. While further keys are
// queued the terminal draws a frame at a time, not once a key, and it draws
// the rest before it waits for the keyboard.
TEST(TerminalOnPty, WhileKeysAreQueuedItDrawsAFrameAtATimeAndTheRestBeforeItWaits) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  terminal->setLineEditing(true);
  pty.output();
  // A key a cell, as the echo of the line editor puts it; the last, '#',
  // is the only one of its kind.
  std::string paste;
  for (int i = 0; i < 25 * 80 - 1; ++i) paste += static_cast<char>('a' + i % 26);
  paste += '#';
  pty.type(paste);
  // Reads what is drawn until the last key shows, then types one more key
  // for the wait that follows; and enough to end the loop below should
  // keys be lost.
  std::optional<std::string> drawn;
  std::thread reader([&] {
    drawn = pty.readUntil("#");
    pty.type(std::string(paste.size(), '!'));
  });
  size_t taken = 0;
  for (; taken < paste.size(); ++taken) {
    const KeyStroke key = terminal->readKey();
    if (key.charCode != static_cast<uint8_t>(paste[taken])) break;
    put(*terminal, 80, 1 + static_cast<int>(taken / 80), 1 + static_cast<int>(taken % 80),
        paste.substr(taken, 1));
    terminal->screenWritten();
  }
  const KeyStroke next = taken == paste.size() ? terminal->readKey() : KeyStroke{};
  reader.join();
  EXPECT_EQ(taken, paste.size()) << "keys in order";
  EXPECT_EQ(next.charCode, '!');
  ASSERT_TRUE(drawn) << "the last key was not drawn before the wait";
  size_t drawings = 0;
  for (size_t at = drawn->find(kWrapOn); at != std::string::npos;
       at = drawn->find(kWrapOn, at + 1)) {
    ++drawings;
  }
  EXPECT_GE(drawings, 1u);
  EXPECT_LT(drawings, 200u) << paste.size() << " keys";
}

// The rest of a key may be long in coming (a lone Esc is told apart by a
// pause): what the keys before it changed is drawn first.
TEST(TerminalOnPty, WhatTheKeysChangedIsDrawnBeforeTheRestOfAKeyIsWaitedFor) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  terminal->setLineEditing(true);
  pty.output();
  pty.type(std::string("xy") + ESC);
  for (int column = 1; column <= 2; ++column) {
    const KeyStroke key = terminal->readKey();
    put(*terminal, 80, 1, column, std::string(1, static_cast<char>(key.charCode)));
    terminal->screenWritten();
  }
  EXPECT_EQ(describe(terminal->readKey()), "1B/01");
  const std::string drawn = pty.output();
  EXPECT_NE(drawn.find('y'), std::string::npos) << drawn;
}

TEST(TerminalOnPty, TheKeypadIsInApplicationModeWhileTheLineIsEdited) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  EXPECT_EQ(first.find(kKeypadNormal), kDrawingModeBytes.size()) << "normal at first";
  terminal->setLineEditing(true);
  EXPECT_EQ(pty.output(), kKeypadApplication);
  pty.type(esc("OM") + esc("Ok"));
  EXPECT_EQ(keysRead(*terminal, 2), "0D/1C 2B/4E") << "keypad Enter and +";
  terminal->setLineEditing(false);
  EXPECT_EQ(pty.output(), kKeypadNormal);
}

// Runs body in a child whose controlling terminal is the slave of a new
// pseudo-terminal (so that the line discipline's interrupt key reaches it);
// parent gets the master side and the child's process id.
int withControllingTerminal(const std::function<void(int slave)>& body,
                            const std::function<void(int master, pid_t child)>& parent) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string name = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(name.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(90);
    alarm(20);
    body(slave);
    _exit(0);
  }
  parent(master, pid);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return status;
}

// Outside the line editor Ctrl+C ends the program as SIGINT does, also
// while it waits for something else than a key; in the editor it is a key.
TEST(TerminalOnPtyDeathTest, CtrlCIsTheBreakOutsideTheLineEditor) {
  const int status = withControllingTerminal(
      [](int slave) {
        installTerminationHandlers();
        std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(slave);
        if (!terminal) _exit(91);
        terminal->setLineEditing(true);
        if (write(slave, "e", 1) != 1) _exit(92);
        if (terminal->readKey().charCode != 3) _exit(93);
        terminal->setLineEditing(false);
        if (write(slave, "w", 1) != 1) _exit(94);
        // A wait on something else: only a signal ends it.
        pause();
        terminal->beforeWait();
        _exit(95);
      },
      [](int master, pid_t) {
        std::string seen;
        const auto shows = [&](char last) {
          return waitUntil([&] {
            char buffer[4096];
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 0) > 0) {
              const ssize_t n = read(master, buffer, sizeof buffer);
              if (n > 0) seen.append(buffer, static_cast<size_t>(n));
            }
            return !seen.empty() && seen.back() == last;
          });
        };
        const char ctrlC = 3;
        ASSERT_TRUE(shows('e')) << "in the editor";
        ASSERT_EQ(write(master, &ctrlC, 1), 1);
        ASSERT_TRUE(shows('w')) << "Ctrl+C a key in the editor";
        ASSERT_EQ(write(master, &ctrlC, 1), 1);
      });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(TerminalOnPty, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      // A group of its own, whose parent is outside it: a stop stops it.
      setpgid(0, 0);
      installTerminationHandlers();
      std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(slave);
      if (!terminal) _exit(91);
      put(*terminal, 80, 1, 1, "kept");
      terminal->beforeWait();
      raise(stop);
      // Acted on at the next call; after a SIGSTOP, the continue is.
      terminal->beforeWait();
      const char done = '!';
      if (write(slave, &done, 1) != 1) _exit(92);
      terminal->setLineEditing(true);
      _exit(terminal->readKey().charCode == 'q' ? 0 : 93);
    }
    std::string seen;
    const auto read = [&] {
      char buffer[4096];
      pollfd ready{master, POLLIN, 0};
      while (poll(&ready, 1, 0) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
      }
    };
    int status = 0;
    ASSERT_TRUE(waitUntil([&] {
      read();
      return waitpid(pid, &status, WUNTRACED | WNOHANG) == pid;
    })) << stop;
    ASSERT_TRUE(WIFSTOPPED(status)) << stop;
    // What it wrote before it stopped may have come after the last read.
    read();
    termios stopped{};
    tcgetattr(slave, &stopped);
    if (stop == SIGTSTP) {
      EXPECT_TRUE(sameSettings(stopped, before)) << "given back before the stop";
      EXPECT_TRUE(seen.ends_with(kRestore)) << seen;
    }
    // What a shell does with its terminal meanwhile.
    tcsetattr(slave, TCSANOW, &before);
    seen.clear();
    kill(pid, SIGCONT);
    ASSERT_TRUE(waitUntil([&] {
      read();
      return seen.find('!') != std::string::npos;
    })) << stop;
    termios continued{};
    tcgetattr(slave, &continued);
    EXPECT_EQ(continued.c_lflag & (ICANON | ECHO), 0u) << "raw again after " << stop;
    EXPECT_NE(seen.find(kStartModes), std::string::npos) << stop;
    EXPECT_NE(seen.find(kErase + cursorTo(1, 1) + "kept"), std::string::npos) << stop;
    ASSERT_EQ(write(master, "q", 1), 1);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stop << ": " << status;
  }
  close(slave);
  close(master);
}

// A terminal that takes no output (nobody reads the other side) holds a
// drawing for ever; a termination request still ends the program, and the
// settings are back.
TEST(TerminalOnPty, ATerminationRequestEndsAWriteThatWaits) {
  for (const int request : {SIGTERM, SIGINT, SIGHUP}) {
    PseudoTerminal pty(25, 80);
    ASSERT_TRUE(pty.ready());
    const termios before = pty.settings();
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      installTerminationHandlers();
      std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
      if (!terminal) _exit(91);
      for (int i = 0;; ++i) {
        put(*terminal, 80, 1 + i % 25, 1, std::string(80, static_cast<char>('a' + i % 26)));
        terminal->beforeWait();
      }
    }
    // Once its drawing waits: output unread on the terminal, the child
    // asleep in a system call.
    EXPECT_TRUE(waitUntil([&] { return pty.unreadOutput() > 0 && sleepsInASystemCall(pid); }))
        << "the child's output never waited, signal " << request;
    kill(pid, request);
    int status = 0;
    const bool gone = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(gone) << "signal " << request;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == request) << request << ": " << status;
    EXPECT_TRUE(sameSettings(pty.settings(), before)) << request;
  }
}

TEST(TerminalOnPty, RestoresTheSettingsItFound) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  const termios before = pty.settings();
  std::string first;
  std::unique_ptr<LinuxTerminal> terminal = openDrawn(pty, &first);
  ASSERT_TRUE(terminal);
  EXPECT_FALSE(sameSettings(pty.settings(), before)) << "raw mode";
  put(*terminal, 80, 18, 1, "last words");
  terminal->setCursorPosition(0, 17, 0);
  terminal->setCursorShape(kShown);
  // Destroyed without a last screenWritten: what is pending is drawn first.
  terminal.reset();
  EXPECT_EQ(pty.output(), kWrapOff + cursorTo(18, 1) + "last" + cursorTo(18, 6) + "words" +
                              cursorTo(18, 1) + kWrapOn + kShow + kRestore);
  EXPECT_TRUE(sameSettings(pty.settings(), before));
}

TEST(TerminalOnPty, NoTerminalNoObject) {
  const int fd = open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(openLinuxTerminalOn(fd), nullptr);
  close(fd);
}

TEST(TerminalOnPty, WithNoMemoryForItsStateTheShortageIsThrownAndTheTerminalLeftAsItWas) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator does not give up memory";
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  const termios before = pty.settings();
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    const MemoryUsedUp none;
    if (!none.usedUp()) _exit(3);
    try {
      const std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
      _exit(terminal ? 4 : 5);
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: memory not used up, 4: a terminal, 5: no terminal";
  EXPECT_TRUE(sameSettings(pty.settings(), before));
  EXPECT_EQ(pty.output(), "");
}

TEST(TerminalOnPtyDeathTest, TerminationSignalRestoresTheSettings) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.ready());
  const termios before = pty.settings();
  EXPECT_EXIT(
      {
        installTerminationHandlers();
        std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
        if (!terminal) _exit(1);
        raise(SIGTERM);
        terminal->keyWaiting();
        _exit(2);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(sameSettings(pty.settings(), before));
  EXPECT_EQ(pty.output(), kRestore);
}

TEST(TerminalOnPtyDeathTest, HangupEndsTheProgramAsSighupDoes) {
  EXPECT_EXIT(
      {
        installTerminationHandlers();
        PseudoTerminal pty(25, 80);
        std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
        if (!terminal) _exit(1);
        pty.closeMaster();
        terminal->readKey();
        _exit(2);
      },
      testing::KilledBySignal(SIGHUP), "");
}

// In the line editor a hangup ends the program as SIGHUP does, also where
// SIGHUP is ignored: a half-typed answer is never taken.
TEST(TerminalOnPtyDeathTest, IgnoredHangupInTheLineEditorEndsTheProgram) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        installTerminationHandlers();
        PseudoTerminal pty(25, 80);
        std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
        if (!terminal) _exit(1);
        terminal->setLineEditing(true);
        pty.type("ind");
        for (int i = 0; i < 3; ++i) terminal->readKey();
        pty.closeMaster();
        terminal->readKey();
        _exit(2);
      },
      testing::KilledBySignal(SIGHUP), "");
}

TEST(TerminalOnPtyDeathTest, IgnoredHangupLeavesEnterForEveryKey) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        installTerminationHandlers();
        PseudoTerminal pty(25, 80);
        std::unique_ptr<LinuxTerminal> terminal = openLinuxTerminalOn(pty.slave());
        if (!terminal) _exit(1);
        pty.closeMaster();
        const KeyStroke first = terminal->readKey();
        const bool waiting = terminal->keyWaiting();
        const KeyStroke second = terminal->readKey();
        terminal->screenWritten();
        _exit(first.charCode == 13 && waiting && second.charCode == 13 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace htm2txt
