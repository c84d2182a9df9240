#include "platform/os/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/system_errors.h"
#include "testing/scratch_directory.h"

namespace htm2txt {
namespace {

constexpr size_t kWindow = kReadAheadSize;
constexpr size_t kBuffer = kWriteBehindSize;
static_assert(kWindow == 65536 && kBuffer == 65536, "the rows below count on 64 KB");

std::string patternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// The read and write system calls this process has made so far, as the
// kernel counts them (pread and pwrite included).
struct SystemCalls {
  long long reads = -1;
  long long writes = -1;
};

SystemCalls systemCalls() {
  SystemCalls calls;
  char text[1024];
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return calls;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return calls;
  text[n] = '\0';
  const std::string io(text);
  const auto field = [&](const char* name) {
    const size_t at = io.find(name);
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + std::strlen(name));
  };
  calls.reads = field("syscr: ");
  calls.writes = field("syscw: ");
  return calls;
}

enum class Op { kRead, kWrite, kSeek, kClose };

// One request, with what it gives: the count (reads and writes) or "ok"
// (seeks and the close), then "+Nr" and "+Nw" for the read and write system
// calls it made, where it made any.
struct Request {
  Op op;
  size_t size;  // bytes to read or write; the offset of a seek
  const char* expected;
};

struct Scenario {
  const char* name;
  size_t fileSize;  // the bytes the file holds before; 0: it is created
  std::vector<Request> requests;
};

// A file as plain bytes at a position: what every request should see.
struct FileModel {
  std::string bytes;
  uint64_t position = 0;
};

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const SystemCalls first = systemCalls();
    const SystemCalls second = systemCalls();
    if (first.reads < 0 || first.writes < 0) GTEST_SKIP() << "no /proc/self/io";
    readsPerLook_ = second.reads - first.reads;
    writesPerLook_ = second.writes - first.writes;
    // A window check that never lets the position move on loops for ever;
    // the alarm ends the test instead.
    alarm(60);
  }
  void TearDown() override { alarm(0); }

  // Runs a scenario on a file of its own: every request gives what the
  // row expects and the bytes of the model; the file holds the model's
  // bytes at the end.
  void run(const Scenario& scenario) {
    const std::string path = (scratch_.path() / scenario.name).string();
    FileModel model;
    model.bytes = patternBytes(scenario.fileSize, 1);
    std::ofstream(path, std::ios::binary) << model.bytes;
    const bool writing = scenario.fileSize == 0;
    const int fd = ::open(path.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    ASSERT_GE(fd, 0) << scenario.name;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    auto file = std::make_unique<HostFile>(fd, writing ? kAccessReadWrite : kAccessReadOnly, st);
    const std::string written = patternBytes(1 << 20, 2);
    size_t writtenSoFar = 0;
    for (size_t i = 0; i < scenario.requests.size(); ++i) {
      const Request& request = scenario.requests[i];
      const std::string label = std::string(scenario.name) + ", request " + std::to_string(i + 1);
      std::string got;
      std::vector<uint8_t> buffer(request.size);
      uint32_t count = 0;
      SystemStatus status;
      const SystemCalls before = systemCalls();
      switch (request.op) {
        case Op::kRead:
          // As the services read: the window first, then the long way.
          if (!file->readFromWindow(buffer, count)) status = file->readAtPosition(buffer, count);
          break;
        case Op::kWrite: {
          const std::span<const uint8_t> data(
              reinterpret_cast<const uint8_t*>(written.data()) + writtenSoFar, request.size);
          if (!file->writeIntoBuffer(data, count)) status = file->writeAtPosition(data, count);
          break;
        }
        case Op::kSeek:
          status = file->setPosition(request.size);
          break;
        case Op::kClose:
          status = file->close();
          break;
      }
      const SystemCalls after = systemCalls();
      if (!status.ok()) {
        got = "code " + std::to_string(status.systemCode);
      } else if (request.op == Op::kRead || request.op == Op::kWrite) {
        got = std::to_string(count);
      } else {
        got = "ok";
      }
      const long long reads = after.reads - before.reads - readsPerLook_;
      const long long writes = after.writes - before.writes - writesPerLook_;
      if (reads != 0) got += " +" + std::to_string(reads) + "r";
      if (writes != 0) got += " +" + std::to_string(writes) + "w";
      EXPECT_EQ(got, request.expected) << label;

      switch (request.op) {
        case Op::kRead: {
          const std::string expected = model.position < model.bytes.size()
                                           ? model.bytes.substr(model.position, request.size)
                                           : "";
          EXPECT_TRUE(std::string(reinterpret_cast<char*>(buffer.data()), count) == expected)
              << label << ": the bytes read differ from the file's";
          model.position += expected.size();
          break;
        }
        case Op::kWrite:
          if (request.size == 0) {
            model.bytes.resize(model.position);
          } else {
            if (model.bytes.size() < model.position) model.bytes.resize(model.position);
            model.bytes.replace(model.position, request.size, written, writtenSoFar, request.size);
            model.position += request.size;
            writtenSoFar += request.size;
          }
          break;
        case Op::kSeek:
          model.position = request.size;
          break;
        case Op::kClose:
          break;
      }
    }
    file.reset();
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(onDisk.size(), model.bytes.size()) << scenario.name << ": the file's length";
    EXPECT_TRUE(onDisk == model.bytes) << scenario.name << ": the file's bytes";
  }

  ScratchDirectory scratch_{"htm2txt-file"};
  long long readsPerLook_ = 0;
  long long writesPerLook_ = 0;
};

Request read(size_t size, const char* expected) { return {Op::kRead, size, expected}; }
Request write(size_t size, const char* expected) { return {Op::kWrite, size, expected}; }
Request seek(size_t offset, const char* expected = "ok") { return {Op::kSeek, offset, expected}; }
Request closing(const char* expected) { return {Op::kClose, 0, expected}; }

TEST_F(HostFileTest, ReadsComeFromTheWindowUpToItsLastByte) {
  const Scenario scenarios[] = {
      {"a 255-byte page in 128-byte blocks",
       255,
       {seek(0), read(128, "128 +1r"), seek(128), read(128, "127 +1r"), seek(255),
        read(128, "0 +1r")}},
      {"a file shorter than one block, read twice",
       100,
       {read(128, "100 +2r"),
        // Reading on at the end left an empty window there.
        seek(0), read(128, "100 +2r"), seek(0), read(100, "100 +1r")}},
      {"a window exactly full",
       2 * kWindow + 100,
       {read(128, "128 +1r"), seek(kWindow - 128), read(128, "128"), read(128, "128 +1r"),
        seek(2 * kWindow - 128), read(128, "128"), read(128, "100 +2r"), read(128, "0 +1r")}},
      {"reads that straddle the window end",
       3 * kWindow,
       {read(128, "128 +1r"), seek(kWindow - 28), read(128, "128 +1r"),
        // The window now holds the second 64 KB: one byte from its end and
        // one from the next window, which starts where this one ends.
        seek(2 * kWindow - 1), read(1, "1"), seek(2 * kWindow - 1), read(2, "2 +1r"),
        seek(3 * kWindow - 1), read(1, "1"),
        // Before the window: a new one starts at the position.
        seek(kWindow - 1), read(2, "2 +1r"), seek(2 * kWindow - 2), read(1, "1")}},
      {"seeks back, far ahead and past the end",
       200000,
       {seek(70000), read(128, "128 +1r"), seek(100), read(128, "128 +1r"), seek(65600),
        read(128, "128 +1r"), seek(199990), read(128, "10 +2r"), seek(250000), read(128, "0 +1r"),
        seek(131072), read(kWindow, "65536 +1r")}},
      {"reads of a window or more go straight to the file",
       3 * kWindow,
       {read(kWindow + 1, "65537 +1r"), seek(kWindow), read(kWindow + 1, "65537 +1r"),
        // From within a window: its bytes first; the 11 left fill a new
        // window, which holds 64 KB from there.
        seek(0), read(1, "1 +1r"), read(kWindow + 10, "65546 +1r"),
        // A window or more left after the window's bytes: straight, to the
        // end of the file, which a second read finds.
        seek(kWindow + 100), read(2 * kWindow, "130972 +2r")}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

TEST_F(HostFileTest, WritesAreCollectedUpToAFullBuffer) {
  const Scenario scenarios[] = {
      {"write-behind exactly full",
       0,
       {write(100, "100"), write(kBuffer - 100, "65436"), write(1, "1 +1w"), closing("ok +1w")}},
      {"write-behind exactly full after a seek inside the reserved room",
       0,
       {write(100, "100"), seek(1000, "ok +1w"), write(100, "100"),
        // Beyond the room reserved at the start: new room from here, and
        // the bytes still join those collected, up to a full buffer.
        write(kBuffer - 100, "65436"), write(1, "1 +1w"), write(kBuffer - 1, "65535"),
        closing("ok +1w")}},
      {"writes larger than the buffer",
       0,
       {write(70000, "70000 +1w"), write(kBuffer, "65536 +1w"), write(kBuffer - 1, "65535"),
        write(10, "10 +1w"), write(kBuffer + 1, "65537 +2w"), closing("ok")}},
      {"a seek in between",
       0,
       {write(10, "10"), seek(5, "ok +1w"), write(3, "3"), seek(0, "ok +1w"), read(128, "10 +2r"),
        write(4, "4"), seek(2, "ok +1w"), read(4, "4 +1r"), closing("ok")}},
      {"a read after writing writes out first",
       0,
       {write(300, "300"), seek(100, "ok +1w"), read(100, "100 +1r"), write(50, "50"),
        read(10, "10 +1r +1w"), closing("ok")}},
      {"a zero-byte write sets the length",
       0,
       {write(100, "100"), seek(50, "ok +1w"), write(0, "0"), write(10, "10"), seek(200, "ok +1w"),
        write(0, "0"), seek(20), write(0, "0"), closing("ok")}},
      {"a zero-byte write with bytes collected",
       0,
       {write(100, "100"), write(0, "0 +1w"), write(20, "20"), closing("ok +1w")}},
  };
  for (const Scenario& scenario : scenarios) run(scenario);
}

// A write that fails outright with an input/output error is a write
// fault (72), never a short count that would read as a full disk (61):
// neither a write the buffer would collect nor one of a whole block that
// goes straight to the file. The file is this process's own memory, whose
// first page is never mapped: writing there fails with EIO, writing nothing.
TEST(HostFileFailureTest, AWriteThatFailsOutrightIsAWriteFault) {
  for (const size_t size : {size_t{100}, kBuffer, 2 * kBuffer}) {
    const int fd = ::open("/proc/self/mem", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /proc/self/mem to write";
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    HostFile file(fd, kAccessReadWrite, st);
    ASSERT_TRUE(file.positioned());
    ASSERT_TRUE(file.setPosition(0).ok());
    const std::string bytes = patternBytes(size, 3);
    uint32_t count = 99;
    const SystemStatus status =
        file.writeAtPosition({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, count);
    EXPECT_EQ(systemErrorNumber(status, {5, 0}), 72) << size << " bytes";
    EXPECT_EQ(count, 0u) << size << " bytes";
    EXPECT_EQ(systemErrorNumber(file.close(), {5, 0}), 0) << size << " bytes";
  }
}

}  // namespace
}  // namespace htm2txt
