/*
 * Checks how failed operating-system requests become run-time error numbers. Three tests call the
 * mapping directly, with tables of codes on both sides of each table's end; the last goes through
 * callSystem and the simulated system to see the number arrive as a thrown RunError.
 */
#include "base/system_errors.h"

#include <gtest/gtest.h>

#include "testing/sim_os.h"

namespace htm2txt {
namespace {

constexpr SystemVersion kVersion5{5, 0};
// Only the major number counts: 2 is below 3, which turns on the folding of higher codes into 19.
constexpr SystemVersion kVersion2{2, 11};

TEST(SystemErrorNumberTest, SystemCodesMapByMeaning) {
  const struct {
    const char* meaning;
    uint16_t systemCode;
    ErrorCode expected;
  } cases[] = {
      {"no code given", 0, 51},
      {"file not found", 2, 53},
      {"path not found", 3, 76},
      {"too many open files", 4, 67},
      {"access denied", 5, 75},
      {"memory blocks destroyed", 7, 242},
      {"insufficient memory", 8, 7},
      {"invalid drive", 15, 68},
      {"not the same device", 17, 74},
      {"no more files", 18, 53},
      {"write-protected", 19, 70},
      {"drive not ready", 21, 71},
      {"data error", 23, 72},
      {"printer out of paper", 28, 27},
      {"general failure", 31, 57},
      {"sharing violation", 32, 70},
      {"lock violation, the last code of the table", 33, 70},
      {"the first code past the table", 34, 75},
      {"the largest code", 0xffff, 75},
  };
  // The streamed meaning names the failing row, since the loop shares one expectation.
  for (const auto& c : cases) {
    EXPECT_EQ(systemErrorNumber(SystemStatus::failure(c.systemCode), kVersion5), c.expected)
        << c.meaning;
  }
  EXPECT_EQ(systemErrorNumber(SystemStatus::success(), kVersion5), 0) << "success";
}

TEST(SystemErrorNumberTest, DeviceErrorsDecideWhateverTheCallReturned) {
  const struct {
    const char* meaning;
    uint8_t deviceCode;
    ErrorCode expected;
  } cases[] = {
      {"write-protected", 0, 70},
      {"drive not ready", 2, 71},
      {"data error", 4, 72},
      {"write fault", 10, 72},
      {"read fault", 11, 72},
      {"general failure", 12, 57},
      {"first code past the table", 13, 51},
      {"last code", 15, 51},
  };
  for (const auto& c : cases) {
    // deviceFailure stores the code plus 1, so write-protected, code 0, is held as 1 and stays
    // distinct from no device error.
    SystemStatus status = SystemStatus::deviceFailure(c.deviceCode);
    EXPECT_EQ(systemErrorNumber(status, kVersion5), c.expected) << c.meaning;
    status.failed = false;  // the call itself succeeded
    EXPECT_EQ(systemErrorNumber(status, kVersion5), c.expected) << c.meaning << ", call ok";
    status.failed = true;
    // Code 2 alone would give 53, so the expected number shows that the device error won.
    status.systemCode = 2;
    EXPECT_EQ(systemErrorNumber(status, kVersion5), c.expected) << c.meaning << ", code 2";
  }
}

TEST(SystemErrorNumberTest, BeforeVersionThreeCodesFromNineteenUpCountAsNineteen) {
  EXPECT_EQ(systemErrorNumber(SystemStatus::failure(18), kVersion2), 53);
  EXPECT_EQ(systemErrorNumber(SystemStatus::failure(19), kVersion2), 70);
  // Under version 5 code 21 gives 71 and code 40 gives 75; here both are read as 19 and give 70.
  EXPECT_EQ(systemErrorNumber(SystemStatus::failure(21), kVersion2), 70);
  EXPECT_EQ(systemErrorNumber(SystemStatus::failure(40), kVersion2), 70);
}

TEST(CallSystemTest, RaisesTheMappedNumber) {
  SimOs os;
  try {
    // Code 3 lies below 19, so 76 is expected whatever version the simulated system reports.
    callSystem(os, [] { return SystemStatus::failure(3); });
    FAIL() << "no error raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, 76);
  }
  EXPECT_NO_THROW(callSystem(os, [] { return SystemStatus::success(); }));
}

}  // namespace
}  // namespace htm2txt
