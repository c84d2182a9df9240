// How the simulated platform tells that a test broke its contract (a key
// read that no test queued, a cursor placed off the screen, the bytes of a
// file that does not exist). The test binaries report it as a failure of
// the running test (sim_fault_gtest.cpp); the fuzz targets abort.
#pragma once

#include <string_view>

namespace htm2txt {

void reportSimFault(std::string_view what);

}  // namespace htm2txt
