#include "base/byte_scan.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

// Every position of the first match, in every alignment and length up to
// three 16-byte blocks, against the plain search; bytes next to the values
// sought (and the high bit) must not match.
TEST(ByteScanTest, FindsTheFirstOfEitherByteAnywhere) {
  std::mt19937 random(3);
  const uint8_t noise[] = {'<' - 1, '<' + 1, '>' + 1, 0x80 | '<', 0, 0xff, 'a'};
  std::vector<uint8_t> buffer(64 + 8);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 48; ++length) {
      for (size_t hit = 0; hit <= length; ++hit) {
        for (uint8_t& byte : buffer) byte = noise[random() % std::size(noise)];
        uint8_t* begin = buffer.data() + offset;
        if (hit < length) begin[hit] = (hit % 2) ? '<' : '>';
        // A later match must not hide the first.
        if (hit + 1 < length) begin[length - 1] = '>';
        const uint8_t* expected =
            std::find_if(begin, begin + length, [](uint8_t b) { return b == '<' || b == '>'; });
        ASSERT_EQ(findEither(begin, begin + length, '<', '>'), expected)
            << "offset " << offset << " length " << length << " hit " << hit;
        const uint8_t* expectedClose = std::find(begin, begin + length, '>');
        ASSERT_EQ(findByte(begin, begin + length, '>'), expectedClose)
            << "offset " << offset << " length " << length << " hit " << hit;
      }
    }
  }
}

}  // namespace
}  // namespace htm2txt
