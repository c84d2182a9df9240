/*
 * Records a simulator fault as a nonfatal failure; the test continues.
 */
#include <string>

#include <gtest/gtest.h>

#include "testing/sim_fault.h"

namespace htm2txt {

void reportSimFault(std::string_view what) { ADD_FAILURE() << std::string(what); }

}  // namespace htm2txt
