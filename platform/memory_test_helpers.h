// Helpers of the Linux platform's tests that run code with no memory left.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace htm2txt {

// Whether the tests run on the sanitizer's allocator, which maps memory of
// its own and does not give memory up to a limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
inline constexpr bool kSanitizedAllocator = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitizedAllocator = false;
#endif

// The kilobytes of a line of /proc/self/status ("VmSize:", "VmData:"),
// read without allocating, so that the figure is what a limit is set on;
// -1 where it cannot be read.
inline long statusKilobytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kilobytes = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) kilobytes = std::atol(line + length);
  }
  std::fclose(status);
  return kilobytes;
}

// While it lives, the process has no memory left: a data limit a little
// above what it has, and every allocation that limit allows taken, so that
// every further allocation fails. For a child process only.
class MemoryUsedUp {
 public:
  MemoryUsedUp() {
    taken_.reserve(1 << 20);
    const long kilobytes = statusKilobytes("VmData:");
    const rlimit limit{static_cast<rlim_t>(kilobytes + 4096) * 1024, RLIM_INFINITY};
    if (kilobytes < 0 || setrlimit(RLIMIT_DATA, &limit) != 0) return;
    for (const size_t size : {size_t{1} << 16, size_t{1} << 12, size_t{256}, size_t{16}}) {
      while (taken_.size() < taken_.capacity()) {
        void* block = std::malloc(size);
        if (block == nullptr) break;
        taken_.push_back(block);
      }
    }
    // Kept in a volatile, so that the compiler cannot take the allocation
    // for one that never fails and leave it out.
    void* volatile probe = std::malloc(1);
    usedUp_ = probe == nullptr && taken_.size() < taken_.capacity();
    std::free(probe);
  }
  ~MemoryUsedUp() {
    for (void* block : taken_) std::free(block);
  }
  MemoryUsedUp(const MemoryUsedUp&) = delete;
  MemoryUsedUp& operator=(const MemoryUsedUp&) = delete;

  bool usedUp() const { return usedUp_; }

 private:
  std::vector<void*> taken_;
  bool usedUp_ = false;
};

}  // namespace htm2txt
