/*
 * Maps the asked size, then unmaps it; mmap refuses zero bytes, which gives false.
 */
#include "platform/os/memory_linux.h"

#include <sys/mman.h>

namespace htm2txt {

bool memoryCanBeHad(size_t bytes) {
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, bytes);
  return true;
}

}  // namespace htm2txt
