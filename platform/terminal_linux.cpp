// The controlling terminal as the PC's screen and keyboard: the tty's
// input and output (raw mode, waiting for keys with the signals in view,
// resizes, hang-ups, keys typed before raw mode). What a drawing writes
// comes from the screen renderer (platform/screen_renderer.h), in one write.
//
// The screen memory lives here. The grid stands at the terminal's top-left
// corner; a smaller terminal shows the part that fits.
//
// Escape sequences written (ECMA-48, and the DEC private modes):
//   CSI r ; c H        CUP      cursor to row r, column c (from 1)
//   CSI 2 J            ED       erase the whole display, before a redraw
//                               after a resize or a change of width
//   CSI 0 m            SGR      default colours (attribute 7), no blink
//   CSI 0 ; f ; b m    SGR      colours of another attribute: f is 30-37
//                               (90-97 bright), b is 40-47; a trailing ; 5
//                               for blink
//   CSI ? 7 l / h      DECAWM   line wrap off while drawing, on again after
//   CSI ? 25 l / h     DECTCEM  cursor hidden / shown
// Nothing is ever written to the standard output: the terminal is a
// descriptor of its own (/dev/tty).
#include "platform/terminal_linux.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/pc_codes.h"
#include "platform/key_decoder.h"
#include "platform/screen_renderer.h"
#include "platform/signals_linux.h"

namespace htm2txt {

namespace {

constexpr int kRows = 25;
constexpr int kPages = 8;
constexpr size_t kPageBytes = 4096;
constexpr uint8_t kDefaultAttribute = 7;

// Default colours, line wrap on, the cursor shown: the modes a program
// after this one expects.
constexpr char kRestoreModes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

volatile sig_atomic_t gResizeNoted = 0;

void noteResize(int) { gResizeNoted = 1; }

int columnsOfMode(uint8_t mode) { return mode <= 1 ? 40 : 80; }

// Whether the user's locale encodes characters in UTF-8. Asked of a locale
// object of its own, so the program's global locale stays as it is.
bool localeIsUtf8() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const bool utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
  freelocale(locale);
  return utf8;
}

struct Position {
  uint8_t row = 0;
  uint8_t column = 0;
};

class TtyTerminal final : public LinuxTerminal, private KeyByteSource {
 public:
  static std::unique_ptr<LinuxTerminal> open(int fd, bool ownsFd) {
    termios saved;
    if (tcgetattr(fd, &saved) != 0) {
      if (ownsFd) close(fd);
      return nullptr;
    }
    // The terminal is made raw once the object that puts it back exists: a
    // start that finds no memory for it leaves the terminal as it was.
    std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd, ownsFd, saved));
    if (!enterRawMode(fd, saved)) return nullptr;
    terminal->raw_ = true;
    return terminal;
  }

  ~TtyTerminal() override {
    if (raw_) draw();
    unregisterFaultRestorer(&restoreOnFault, this);
    unregisterTerminationCleanup(&restoreOnTermination, this);
    restoreSettings();
    sigaction(SIGWINCH, &previousResizeAction_, nullptr);
    if (ownsFd_) close(fd_);
  }

  VideoState videoState() override { return {mode_, 0}; }

  void setVideoMode(uint8_t mode) override {
    const bool newWidth = columnsOfMode(mode) != columnsOfMode(mode_);
    mode_ = mode;
    if (newWidth) renderer_.setGridColumns(columnsOfMode(mode_));
  }

  CursorInfo readCursor(uint8_t page) override {
    const Position& at = cursors_[page % kPages];
    return {at.row, at.column, shape_};
  }

  void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) override {
    cursors_[page % kPages] = {row, column};
  }

  void setCursorShape(CursorShape shape) override { shape_ = shape; }

  std::span<uint8_t> screenMemory() override { return memory_; }

  void screenWritten() override {
    actOnTermination();
    draw();
  }

  bool keyWaiting() override {
    actOnTermination();
    draw();
    while (keys_.empty() && !hungUp_) {
      if (input_.empty() && !waitForInput(0)) break;
      takeKeys();
    }
    return !keys_.empty() || hungUp_;
  }

  KeyStroke readKey() override {
    actOnTermination();
    for (;;) {
      if (!keys_.empty()) {
        const KeyStroke key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (hungUp_) return kEnterKey;
      draw();
      takeKeys();
    }
  }

  uint8_t readKeyByte() override { return readKey().charCode; }

 private:
  TtyTerminal(int fd, bool ownsFd, const termios& saved) : fd_(fd), ownsFd_(ownsFd), saved_(saved) {
    for (size_t i = 0; i < memory_.size(); i += 2) {
      memory_[i] = ' ';
      memory_[i + 1] = kDefaultAttribute;
    }
    struct sigaction resize {};
    resize.sa_handler = noteResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, &previousResizeAction_);
    querySize();
    // A terminal too narrow for 80 columns gets the 40-column mode.
    mode_ = terminalSize_.columns < 80 ? 1 : 3;
    renderer_ = ScreenRenderer(localeIsUtf8(), columnsOfMode(mode_), terminalSize_);
    // Keys typed before raw mode (which comes next) went through the
    // terminal's input translation: there, Enter arrived as LF.
    int queued = 0;
    if ((saved_.c_iflag & ICRNL) != 0 && (saved_.c_iflag & (INLCR | IGNCR)) == 0 &&
        ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
      typedBeforeRawMode_ = static_cast<size_t>(queued);
    }
    registerTerminationCleanup(&restoreOnTermination, this);
    registerFaultRestorer(&restoreOnFault, this);
  }

  // No echo, no line editing, no signal or flow-control keys, no CR/LF
  // translation, no output processing; a read returns as soon as one byte
  // is there. TCSANOW keeps the keys typed so far.
  static bool enterRawMode(int fd, const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
  }

  static void restoreOnTermination(void* context) {
    static_cast<TtyTerminal*>(context)->restoreSettings();
  }

  // The same from inside a fault's signal handler, with async-signal-safe
  // calls only: one write of the modes, then the saved settings.
  static void restoreOnFault(void* context) {
    auto* terminal = static_cast<TtyTerminal*>(context);
    if (terminal->restored_) return;
    terminal->restored_ = true;
    ssize_t ignored = write(terminal->fd_, kRestoreModes, sizeof kRestoreModes - 1);
    (void)ignored;
    tcsetattr(terminal->fd_, TCSANOW, &terminal->saved_);
  }

  // The terminal as it was found: colours, line wrap, a shown cursor and
  // the saved settings. The screen and the cursor position stay.
  void restoreSettings() {
    if (restored_) return;
    restored_ = true;
    writeAll(kRestoreModes, /*reportHangup=*/false);
    tcsetattr(fd_, TCSANOW, &saved_);
  }

  void querySize() {
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      terminalSize_ = {size.ws_row, size.ws_col};
    }
  }

  // Shows what changed since the last drawing: cells, the cursor position,
  // the cursor's visibility.
  void draw() {
    if (gResizeNoted != 0) {
      gResizeNoted = 0;
      querySize();
      renderer_.setTerminalSize(terminalSize_);
    }
    if (hungUp_ || restored_) return;
    const Position cursor = cursors_[0];
    const std::string out = renderer_.frame(memory_, cursor.row, cursor.column, shape_);
    if (!out.empty()) writeAll(out, /*reportHangup=*/true);
  }

  void writeAll(std::string_view bytes, bool reportHangup) {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, -1);
      } else {
        if (reportHangup && errno == EIO) hangUp();
        return;
      }
    }
  }

  // Decodes the next key's bytes into the queue of keys.
  void takeKeys() {
    for (const KeyStroke& key : decodeKey(*this)) keys_.push_back(key);
  }

  std::optional<uint8_t> nextByte(int timeoutMs) override {
    for (;;) {
      if (!input_.empty()) {
        const uint8_t byte = input_.front();
        input_.pop_front();
        return byte;
      }
      if (hungUp_ || !waitForInput(timeoutMs)) return std::nullopt;
      readInput();
    }
  }

  // Waits until input can be read (true) or the time runs out. Every wake-up
  // acts on a termination request; a wait without limit also redraws after
  // a resize. The signals are blocked between the check and the wait, so one
  // that comes just before the wait ends it instead of going unnoticed.
  bool waitForInput(int timeoutMs) {
    const bool forever = timeoutMs == kWaitForever;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (!forever) {
      deadline.tv_sec += timeoutMs / 1000;
      deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
    }
    sigset_t wakers;
    sigemptyset(&wakers);
    for (const int* signal = notedSignalsBegin(); signal != notedSignalsEnd(); ++signal) {
      sigaddset(&wakers, *signal);
    }
    sigaddset(&wakers, SIGWINCH);
    for (;;) {
      actOnTermination();
      // Still pending only while the cleanups run; then it wakes nothing.
      const bool pendingBefore = terminationPending();
      if (forever && gResizeNoted != 0) draw();
      if (hungUp_) return false;
      sigset_t previous;
      sigprocmask(SIG_BLOCK, &wakers, &previous);
      if ((!pendingBefore && terminationPending()) || (forever && gResizeNoted != 0)) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        continue;
      }
      timespec remaining{};
      if (!forever) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left =
            (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (left > 0) {
          remaining.tv_sec = static_cast<time_t>(left / 1000000000LL);
          remaining.tv_nsec = static_cast<long>(left % 1000000000LL);
        }
      }
      pollfd ready{fd_, POLLIN, 0};
      const int result = ppoll(&ready, 1, forever ? nullptr : &remaining, &previous);
      const int error = errno;
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      if (result < 0 && error == EINTR) continue;
      if (result == 0) return false;
      if (result > 0 && (ready.revents & POLLIN) != 0) return true;
      hangUp();
      return false;
    }
  }

  void readInput() {
    uint8_t buffer[256];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      for (ssize_t i = 0; i < count && typedBeforeRawMode_ > 0; ++i, --typedBeforeRawMode_) {
        if (buffer[i] == '\n') buffer[i] = '\r';
      }
      input_.insert(input_.end(), buffer, buffer + count);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      hangUp();
    }
  }

  // The terminal went away: the program ends as on a hangup signal, after
  // its cleanups. Where hangups are ignored it goes on with no keyboard,
  // and every key read from then on is Enter.
  void hangUp() {
    if (hungUp_) return;
    hungUp_ = true;
    raise(SIGHUP);
    actOnTermination();
  }

  const int fd_;
  const bool ownsFd_;
  const termios saved_;
  bool raw_ = false;  // set once the terminal is in raw mode
  bool restored_ = false;
  bool hungUp_ = false;
  struct sigaction previousResizeAction_ {};
  TerminalSize terminalSize_{kRows, 80};
  uint8_t mode_ = 3;

  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kPages * kPageBytes);
  Position cursors_[kPages];
  CursorShape shape_;

  ScreenRenderer renderer_{false, 80, terminalSize_};

  std::deque<uint8_t> input_;
  size_t typedBeforeRawMode_ = 0;  // bytes still to read that came in translated
  std::deque<KeyStroke> keys_;
};

}  // namespace

std::unique_ptr<LinuxTerminal> openLinuxTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return TtyTerminal::open(fd, /*ownsFd=*/true);
}

std::unique_ptr<LinuxTerminal> openLinuxTerminalOn(int fd) {
  return TtyTerminal::open(fd, /*ownsFd=*/false);
}

}  // namespace htm2txt
