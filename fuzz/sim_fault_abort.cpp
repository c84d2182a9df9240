// The fuzz targets' answer to a broken contract of the simulated platform:
// it is a fault of the target, so the fuzzer stops with the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/sim_fault.h"

namespace htm2txt {

void reportSimFault(std::string_view what) {
  std::fprintf(stderr, "simulated platform: %s\n", std::string(what).c_str());
  std::abort();
}

}  // namespace htm2txt
