// The file services as the system uses them: 128-byte reads each after a
// seek, and one write per text and per line end. Each benchmark runs once
// through the Linux services and once with the same requests made straight
// as system calls, for comparison.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/os/os_linux.h"

namespace {

namespace fs = std::filesystem;

// Read in blocks of 128 bytes, this makes 65536 reads with data and one more that finds the end.
constexpr size_t kFileSize = 8 * 1024 * 1024;
constexpr size_t kBlock = 128;
constexpr int kLines = 100000;
const std::string kLineText = "some stripped text of a typical line here";
const std::string kLineEnd = "\r\n";

// A scratch directory made current for the run.
struct Scratch {
  // mkdtemp writes the generated name over the X characters, so it needs a string of its own to
  // change. The old directory is noted before the move, for the destructor to return to.
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "htm2txt-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    saved = fs::current_path();
    fs::current_path(path);
    std::ofstream("input.htm", std::ios::binary) << std::string(kFileSize, 'h');
  }
  // Leaves the directory before removing it, so that the process is not left in one that is gone.
  ~Scratch() {
    fs::current_path(saved);
    fs::remove_all(path);
  }
  fs::path path;
  fs::path saved;
};

// Built on the first call and shared by all benchmarks. Each calls it ahead of its timed loop, so
// making the 8 MB file is not measured.
Scratch& scratch() {
  static Scratch instance;
  return instance;
}

void readThroughServices(benchmark::State& state) {
  scratch();
  auto os = htm2txt::newLinuxOs();
  for (auto _ : state) {
    uint16_t handle;
    // The file on disk is named input.htm; the services have to find it under the upper-case name.
    if (!os->openHandle("INPUT.HTM", htm2txt::kAccessReadOnly, handle).ok()) std::abort();
    uint8_t buffer[kBlock];
    uint64_t position = 0;
    for (;;) {
      // Set to 0 in each round, so a read that leaves the count untouched ends the loop as well.
      uint32_t count = 0;
      os->setPosition(handle, position);
      os->readHandle(handle, buffer, count);
      if (count == 0) break;
      position += count;
    }
    os->closeHandle(handle);
    benchmark::DoNotOptimize(position);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void readStraight(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    const int fd = open("input.htm", O_RDONLY);
    uint8_t buffer[kBlock];
    off_t position = 0;
    for (;;) {
      lseek(fd, position, SEEK_SET);
      const ssize_t count = read(fd, buffer, kBlock);
      // 0 is the end of the file, -1 a failed call; both end the loop.
      if (count <= 0) break;
      position += count;
    }
    close(fd);
    benchmark::DoNotOptimize(position);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void writeThroughServices(benchmark::State& state) {
  scratch();
  auto os = htm2txt::newLinuxOs();
  const auto* text = reinterpret_cast<const uint8_t*>(kLineText.data());
  const auto* end = reinterpret_cast<const uint8_t*>(kLineEnd.data());
  for (auto _ : state) {
    uint16_t handle;
    if (!os->createHandle("OUTPUT.TXT", 0, handle).ok()) std::abort();
    for (int line = 0; line < kLines; ++line) {
      uint32_t count;
      os->writeHandle(handle, {text, kLineText.size()}, count);
      os->writeHandle(handle, {end, kLineEnd.size()}, count);
    }
    os->closeHandle(handle);
  }
  // Each line is 41 bytes of text and 2 of line end, so one iteration writes 4300000 bytes in
  // 200000 calls.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * kLines * (kLineText.size() + kLineEnd.size())));
}

void writeStraight(benchmark::State& state) {
  scratch();
  for (auto _ : state) {
    // Truncating makes every iteration write from an empty file.
    const int fd = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int line = 0; line < kLines; ++line) {
      // Text and line end stay two calls, to match the requests of writeThroughServices.
      benchmark::DoNotOptimize(write(fd, kLineText.data(), kLineText.size()));
      benchmark::DoNotOptimize(write(fd, kLineEnd.data(), kLineEnd.size()));
    }
    close(fd);
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * kLines * (kLineText.size() + kLineEnd.size())));
}

BENCHMARK(readThroughServices)->Unit(benchmark::kMillisecond);
BENCHMARK(readStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(writeThroughServices)->Unit(benchmark::kMillisecond);
BENCHMARK(writeStraight)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
