// Prints the form of the conversion's scan of whole blocks that runs here,
// chosen as the program chooses it (HTM2TXT_VECTOR=portable: the portable
// form), for bench/bench.py: the vector target ("AVX3_DL", "AVX2", ...) or
// "portable (SSE2)".
#include <cstdio>
#include <cstdlib>

#include "converter/whole_blocks.h"

int main() {
  htm2txt::chooseVectorTarget(htm2txt::vectorTargetNamed(std::getenv("HTM2TXT_VECTOR")));
  const htm2txt::VectorTarget& target = htm2txt::chosenVectorTarget();
  if (*target.detail != '\0') {
    std::printf("%s (%s)\n", target.name, target.detail);
  } else {
    std::printf("%s\n", target.name);
  }
  return 0;
}
