/*
 * Checks text values and the accounting of the storage behind them: cutting, comparing, joining
 * and assigning, up to and past the limits. A storage counts live values and bytes; each test
 * makes its own, declared before the texts that use it so that they are destroyed first.
 * Operations expected to fail run through errorOf, which turns the raised error into its number.
 * The variable is then read again in many tests, since a failed operation has to leave it as it
 * was.
 */
#include "base/text.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_error.h"

namespace htm2txt {
namespace {

// 0 stands for no error, so a step that should succeed can be checked the same way. Exceptions
// other than RunError pass through to the test framework.
ErrorCode errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& e) {
    return e.code;
  }
  return 0;
}

std::string str(const Text& t) { return std::string(t.view()); }

TEST(TextTest, NeverAssignedVariableIsEmptyAndEqualsEmptyConstant) {
  TextStorage storage;
  Text variable;
  EXPECT_EQ(textLength(variable), 0);
  EXPECT_EQ(compareText(variable, constantText(storage, "")), 0);
  // Neither the variable nor the empty constant claims a value.
  EXPECT_EQ(storage.liveValues(), 0u);
}

TEST(TextTest, SubstringCases) {
  TextStorage storage;
  const Text abc = constantText(storage, "abc");
  const Text none;
  // Starts count from 1. A start past the end gives the empty text, and a count too large is cut:
  // start 2 and count 5 give "bc". Start 1 plus count 32767 is 32768, which no longer fits in
  // int16_t.
  struct {
    const Text& source;
    int16_t start, count;
    std::string expected;
  } cases[] = {
      {abc, 3, 1, "c"}, {abc, 4, 1, ""},    {abc, 5, 1, ""},  {abc, 2, 5, "bc"},
      {abc, 1, 0, ""},  {abc, 1, 3, "abc"}, {none, 1, 1, ""}, {abc, 1, 32767, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(substringText(storage, c.source, c.start, c.count)), c.expected)
        << "start " << c.start << " count " << c.count;
  }
}

TEST(TextTest, SubstringRejectsStartBelowOneAndNegativeCount) {
  TextStorage storage;
  const Text abc = constantText(storage, "abc");
  // Each argument is checked whatever the other is: start 5 alone would give the empty text, but
  // count -1 still fails, and count 0 does not excuse start -32768.
  struct {
    int16_t start, count;
  } cases[] = {{0, 1}, {-1, 1}, {1, -1}, {5, -1}, {0, -1}, {-32768, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { substringText(storage, abc, c.start, c.count); }), 5)
        << "start " << c.start << " count " << c.count;
  }
  EXPECT_EQ(str(abc), "abc");
}

TEST(TextTest, CompareIsUnsignedBytewiseThenByLength) {
  TextStorage storage;
  // Byte 0xe9 is 233 and sorts after "z" (122); as a signed char it would be negative and sort
  // before. Trailing blanks and zero bytes count, so the strings with a zero byte are built with
  // an explicit length.
  struct {
    std::string left, right;
    int sign;
  } cases[] = {
      {"a", "A", 1},
      {"ab", "a", 1},
      {"", "", 0},
      {"\xe9", "z", 1},
      {"a ", "a", 1},
      {std::string("\0", 1), "", 1},
      {std::string("a\0", 2), "a\x01", -1},
      {"abc", "abd", -1},
  };
  for (const auto& c : cases) {
    const int order = compareText(constantText(storage, c.left), constantText(storage, c.right));
    // Only the sign of the order is promised, so any positive result becomes 1 and any negative
    // one -1.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << "'" << c.left << "' vs '" << c.right << "'";
  }
}

TEST(TextTest, ConcatUpToTheLongestTextAndErrorFifteenBeyond) {
  TextStorage storage;
  Text half;
  // Two halves of 16375 bytes make exactly 32750, the longest text allowed.
  assignText(half, Text::fromBytes(storage, std::string(16375, 'x')));
  Text full;
  assignText(full, concatText(storage, half, half));
  EXPECT_EQ(textLength(full), 32750);

  const Text one = constantText(storage, "y");
  const size_t liveBefore = storage.liveValues();
  // The join raises its error before there is a temporary to assign, so full keeps its value and
  // no half-made value stays counted.
  EXPECT_EQ(errorOf([&] { assignText(full, concatText(storage, full, one)); }), 15);
  EXPECT_EQ(textLength(full), 32750);
  EXPECT_EQ(storage.liveValues(), liveBefore);
  EXPECT_EQ(errorOf([&] { appendText(storage, full, one.bytes()); }), 15);
  EXPECT_EQ(textLength(full), 32750);
}

TEST(TextTest, EveryByteValueIsKept) {
  TextStorage storage;
  std::string all;
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const Text t = Text::fromBytes(storage, all);
  EXPECT_EQ(textLength(t), 256);
  EXPECT_EQ(str(t), all);
  EXPECT_EQ(str(substringText(storage, t, 1, 1)), std::string("\0", 1));
}

// assignText without a storage takes over the temporary it is given; with a storage it makes a
// second value, which is why the count rises to 2 below.
TEST(TextTest, AssignmentCopiesVariablesAndMovesTemporaries) {
  TextStorage storage;
  Text a;
  assignText(a, constantText(storage, "page"));
  EXPECT_EQ(storage.liveValues(), 1u);  // the temporary was taken over
  Text b;
  assignText(storage, b, a);
  EXPECT_EQ(storage.liveValues(), 2u);
  // The old value of b is released here, and a does not change with it: the two share no bytes.
  assignText(b, constantText(storage, "other"));
  EXPECT_EQ(str(a), "page");
  EXPECT_EQ(str(b), "other");

  // Assigning a variable to itself must not release the bytes before they are copied.
  assignText(storage, a, a);
  EXPECT_EQ(str(a), "page");
  EXPECT_EQ(storage.liveValues(), 2u);

  const size_t bytesBefore = storage.bytesInUse();
  assignText(a, constantText(storage, ""));
  EXPECT_EQ(textLength(a), 0);
  EXPECT_EQ(storage.liveValues(), 1u);
  // The 4 bytes of "page" come back as a whole piece, overhead included.
  EXPECT_EQ(storage.bytesInUse(), bytesBefore - TextStorage::pieceSize(4));
}

TEST(TextTest, AtMost30719LiveValues) {
  TextStorage storage;
  std::vector<Text> values;
  values.reserve(30719);
  for (size_t i = 0; i < 30719; ++i) {
    values.push_back(constantText(storage, "v"));
  }
  Text variable;
  assignText(variable, Text());
  EXPECT_EQ(errorOf([&] { assignText(variable, constantText(storage, "w")); }), 14);
  EXPECT_EQ(errorOf([&] { assignText(storage, variable, values[0]); }), 14);
  // The joined text would replace values[1], yet it counts as one more value while the old one
  // lives, so it fails at the limit.
  EXPECT_EQ(errorOf([&] { appendText(storage, values[1], values[0].bytes()); }), 14);
  EXPECT_EQ(str(values[1]), "v");
  // The empty text needs no storage and is always possible.
  EXPECT_EQ(textLength(constantText(storage, "")), 0);
  // Destroying one text frees its place, and the next value succeeds.
  values.pop_back();
  EXPECT_EQ(str(constantText(storage, "w")), "w");
}

// hasRoom counts to the last value and the last byte, as claim does: the
// conversion asks it before its scans, and a count one short would turn
// them aside one value early.
TEST(TextTest, HasRoomCountsToTheLastValueAndTheLastByte) {
  constexpr size_t kMax = TextStorage::kMaxValues;
  constexpr size_t kAny = TextStorage::kUnlimited;
  // The last two rows test the byte limit: two live values take 16 of 40 bytes, so 24 more fit and
  // 25 do not. The others test the number of values, where asking for none succeeds even when all
  // are taken.
  const struct {
    size_t live;  // values of one byte (8 bytes each) live before
    size_t budget;
    size_t values;
    size_t bytes;
    bool room;
  } cases[] = {
      {kMax - 3, kAny, 3, 24, true}, {kMax - 3, kAny, 4, 32, false}, {kMax - 1, kAny, 1, 8, true},
      {kMax, kAny, 1, 8, false},     {kMax, kAny, 0, 0, true},       {0, kAny, kMax, 8, true},
      {0, kAny, kMax + 1, 8, false}, {2, 40, 1, 24, true},           {2, 40, 1, 25, false},
  };
  for (const auto& c : cases) {
    TextStorage storage(c.budget);
    for (size_t i = 0; i < c.live; ++i) storage.claim(1);
    EXPECT_EQ(storage.hasRoom(c.values, c.bytes), c.room)
        << c.live << " live, " << c.values << " values of " << c.bytes << " bytes";
    for (size_t i = 0; i < c.live; ++i) storage.release(1);
  }
}

TEST(TextTest, OutOfMemoryIsErrorSevenAndKeepsTheVariable) {
  // Room for two values of 10 bytes (16 each) and 8 bytes more.
  TextStorage storage(40);
  Text a;
  Text b;
  assignText(a, constantText(storage, "0123456789"));
  assignText(b, constantText(storage, "0123456789"));
  EXPECT_EQ(errorOf([&] { constantText(storage, "0123"); }), 7);
  // A copy is made beside the value it replaces: a third piece of 16 bytes does not fit in the 8
  // left.
  EXPECT_EQ(errorOf([&] { assignText(storage, a, b); }), 7);
  EXPECT_EQ(str(a), "0123456789");
  // A join needs room for the new value while the old one still lives.
  assignText(b, Text());
  // The bytes added lie inside the variable itself, so they must survive its move to a new buffer.
  EXPECT_EQ(errorOf([&] { appendText(storage, a, a.bytes().first(2)); }), 0);
  // The old 12 bytes and the new 22, each with its overhead, exceed the 40 together.
  EXPECT_EQ(errorOf([&] { appendText(storage, a, a.bytes().first(10)); }), 7);
  EXPECT_EQ(str(a), "012345678901");
}

TEST(TextTest, AppendGrowsInPlaceWithTheJoinsAccounting) {
  TextStorage storage;
  Text built;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // The byte wraps after 255, so zero bytes are appended as well.
    const uint8_t byte = static_cast<uint8_t>(i);
    appendText(storage, built, {&byte, 1});
    expected.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(str(built), expected);
  EXPECT_EQ(storage.liveValues(), 1u);
  // Spare room kept for growth must not show: the count is that of one text of 1000 bytes.
  EXPECT_EQ(storage.bytesInUse(), TextStorage::pieceSize(1000));
  built = Text();
  EXPECT_EQ(storage.bytesInUse(), 0u);
}

// The room for bytes written in place is the room their append makes: the
// same value, accounting and errors.
TEST(TextTest, AppendRoomIsTheRoomOfTheAppend) {
  const struct {
    const char* name;
    size_t first;  // bytes the variable holds before
    size_t count;  // bytes added
    size_t budget;
    ErrorCode error;
  } cases[] = {
      {"to the empty text", 0, 5, TextStorage::kUnlimited, 0},
      {"nothing", 3, 0, TextStorage::kUnlimited, 0},
      {"within the buffer", 3, 5, TextStorage::kUnlimited, 0},
      {"past the buffer", 10, 30, TextStorage::kUnlimited, 0},
      {"up to the longest text", 100, TextStorage::kMaxLength - 100, TextStorage::kUnlimited, 0},
      {"past the longest text", 100, TextStorage::kMaxLength - 99, TextStorage::kUnlimited, 15},
      {"the empty text past the longest", 0, TextStorage::kMaxLength + 1, TextStorage::kUnlimited,
       15},
      {"no room beside the old value", 10, 10, 40, 7},
      {"no room for the first value", 0, 40, 40, 7},
  };
  for (const auto& c : cases) {
    std::string before(c.first, 'a');
    std::string added(c.count, 'b');
    // A run of 20 different letters, none of them 'a', so that misplaced bytes show up in the
    // comparison.
    for (size_t i = 0; i < added.size(); ++i) added[i] = static_cast<char>('b' + i % 20);
    TextStorage byAppend(c.budget);
    TextStorage byRoom(c.budget);
    Text appended;
    Text written;
    if (c.first > 0) {
      assignText(appended, constantText(byAppend, before));
      assignText(written, constantText(byRoom, before));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(added.data());
    EXPECT_EQ(errorOf([&] {
                appendText(byAppend, appended, {bytes, added.size()});
              }),
              c.error)
        << c.name;
    EXPECT_EQ(errorOf([&] {
                uint8_t* room = appendRoom(byRoom, written, added.size());
                // memcpy needs valid pointers even for a size of zero, so it is skipped when
                // nothing is added.
                if (!added.empty()) std::memcpy(room, bytes, added.size());
              }),
              c.error)
        << c.name;
    // After an error both variables still hold their old bytes, so these comparisons apply to the
    // failing cases too.
    EXPECT_EQ(str(written), str(appended)) << c.name;
    EXPECT_EQ(byRoom.bytesInUse(), byAppend.bytesInUse()) << c.name;
    EXPECT_EQ(byRoom.liveValues(), byAppend.liveValues()) << c.name;
  }
}

}  // namespace
}  // namespace htm2txt

namespace htm2txt {
namespace {

TEST(TextTest, AssignBytesKeepsTheJoinsLimitsWhenItReusesStorage) {
  TextStorage storage;
  Text variable;
  const uint8_t x = 'x';
  const uint8_t y = 'y';
  assignBytes(storage, variable, {&x, 1});
  // The same address after the next assignment proves that the buffer was reused.
  const uint8_t* place = variable.data();
  assignBytes(storage, variable, {&y, 1});
  EXPECT_EQ(variable.view(), "y");
  EXPECT_EQ(variable.data(), place);
  EXPECT_EQ(storage.liveValues(), 1u);

  std::vector<Text> values;
  while (storage.liveValues() < TextStorage::kMaxValues)
    values.push_back(constantText(storage, "v"));
  // Reusing the buffer would need no new value, but the limit applies as if the new one were made
  // beside the old.
  EXPECT_EQ(errorOf([&] { assignBytes(storage, variable, {&x, 1}); }), 14);
  EXPECT_EQ(variable.view(), "y");
  assignBytes(storage, variable, {});
  EXPECT_TRUE(variable.empty());
}

TEST(TextTest, AssignBytesNeedsRoomForTheNewValueBesideTheOld) {
  TextStorage storage(16);
  Text variable;
  assignText(variable, Text::fromBytes(storage, "12345678"));
  EXPECT_EQ(storage.bytesInUse(), 14u);
  // The 8 bytes take 14 of the 16, and the 2 left cannot hold even a one-byte value, though the
  // buffer itself could.
  EXPECT_EQ(errorOf([&] {
              const uint8_t b = 'b';
              assignBytes(storage, variable, {&b, 1});
            }),
            7);
  EXPECT_EQ(variable.view(), "12345678");
}

}  // namespace
}  // namespace htm2txt
