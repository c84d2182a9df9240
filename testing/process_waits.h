// Watching another process from a test: the system call it sleeps in, and
// the wait for a condition with a deadline that only a failure reaches.
#pragma once

#include <sys/types.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace htm2txt {

// Polls done until it holds (true) or the deadline passes (false): the
// deadline is no measure of the case, only the end of a wait that failed.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The system call the process sleeps in, from its /proc entry; -1 while it
// runs, or sleeps outside a call.
inline long systemCallOf(pid_t pid) {
  std::ifstream entry("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(entry >> first) || !std::isdigit(static_cast<unsigned char>(first[0]))) return -1;
  return std::stol(first);
}

// Whether the process sleeps in a system call.
inline bool sleepsInASystemCall(pid_t pid) { return systemCallOf(pid) >= 0; }

// Waits (up to ten seconds) until the process sleeps in the system call.
inline bool waitsIn(pid_t pid, long call) {
  return waitUntil([&] { return systemCallOf(pid) == call; }, 10000);
}

}  // namespace htm2txt
