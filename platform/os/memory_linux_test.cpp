#include "platform/os/memory_linux.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/memory_test_helpers.h"

namespace htm2txt {
namespace {

constexpr size_t KB = 1024;

TEST(MemoryLinuxTest, RoomIsHadWhereTheLimitLeavesItAndIsGivenBackAtOnce) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator maps memory of its own";
  const struct {
    const char* name;
    int resource;
    const char* field;
  } limits[] = {
      {"address space", RLIMIT_AS, "VmSize:"},
      {"data", RLIMIT_DATA, "VmData:"},
  };
  for (const auto& limit : limits) {
    // In a child, whose limit ends with it. Each answer is one letter of
    // its exit status's bits: a request within the room, one beyond it,
    // the first again (it was not kept), and whether the process holds
    // what it held before.
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      const long before = statusKilobytes(limit.field);
      const rlimit room{static_cast<rlim_t>(before + 1024) * KB, RLIM_INFINITY};
      if (before < 0 || setrlimit(limit.resource, &room) != 0) _exit(100);
      int answers = 0;
      if (memoryCanBeHad(768 * KB)) answers |= 1;
      if (!memoryCanBeHad(2048 * KB)) answers |= 2;
      if (memoryCanBeHad(768 * KB)) answers |= 4;
      if (statusKilobytes(limit.field) == before) answers |= 8;
      _exit(answers);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << limit.name;
    EXPECT_EQ(WEXITSTATUS(status), 15)
        << limit.name
        << ": 1 the room within the limit, 2 none beyond it, 4 the room "
           "again, 8 nothing kept; 100 no limit could be set";
  }
}

}  // namespace
}  // namespace htm2txt
