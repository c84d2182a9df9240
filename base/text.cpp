/*
 * Keeps byte strings of variable length within a budget of bytes and a limit on live values. A new
 * value first claims its share in the TextStorage, then takes a block whose size is 16 times a
 * power of two; releasing it undoes the claim and offers the block for reuse. Assigning and
 * appending work in the existing block where they can, yet still demand room for old and new value
 * together, as if a copy were made. Limits are checked before a variable changes, so a raised
 * error leaves it as it was.
 */
#include "base/text.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/run_error.h"

namespace htm2txt {

// Changes nothing, so callers that reuse a block can test the limits without claiming. A piece
// that exactly fills the remaining budget passes.
void TextStorage::checkClaim(size_t length) const {
  if (liveValues_ >= kMaxValues) raiseError(err::kTooManyValues);
  if (pieceSize(length) > budget_ - bytesInUse_) raiseError(err::kOutOfMemory);
}

void TextStorage::claim(size_t length) {
  checkClaim(length);
  ++liveValues_;
  bytesInUse_ += pieceSize(length);
}

void TextStorage::release(size_t length) {
  // Tested before subtracting, so the counters cannot drop below zero; the error raised, 242, is
  // in the range that is never trapped.
  if (liveValues_ == 0 || bytesInUse_ < pieceSize(length)) raiseError(err::kBadMemoryBookkeeping);
  --liveValues_;
  bytesInUse_ -= pieceSize(length);
}

// Frees only the blocks kept for reuse. Values still alive hold their own blocks and point back
// here, so they must be released before the storage goes.
TextStorage::~TextStorage() {
  for (int k = 0; k < kClasses; ++k) {
    for (int i = 0; i < keptCount_[k]; ++i) std::free(kept_[k][i]);
  }
}

namespace {

// The class of a value of length bytes: the k with 16 << k the smallest
// size that holds it.
int sizeClass(size_t length) {
  // Taking length - 1 keeps exact powers of two in their own class: 32 gives bit width 5 and class
  // 1 (32 bytes), while 33 gives width 6 and class 2 (64 bytes).
  return length <= 16 ? 0 : static_cast<int>(std::bit_width(length - 1)) - 4;
}

}  // namespace

uint8_t* TextStorage::allocate(size_t length, uint16_t& capacity) {
  const int k = sizeClass(length);
  capacity = static_cast<uint16_t>(size_t{16} << k);
  // The block returned last goes out first, with its old contents; the caller must fill it.
  if (keptCount_[k] > 0) return kept_[k][--keptCount_[k]];
  auto* memory = static_cast<uint8_t*>(std::malloc(capacity));
  if (memory == nullptr) raiseError(err::kOutOfMemory);
  return memory;
}

void TextStorage::recycle(uint8_t* bytes, uint16_t capacity) noexcept {
  // A capacity is itself a class size, so this finds the class the block was allocated from: 64
  // gives class 2 again.
  const int k = sizeClass(capacity);
  if (keptCount_[k] < kKeptPerClass) {
    kept_[k][keptCount_[k]++] = bytes;
  } else {
    std::free(bytes);
  }
}

bool TextStorage::hasRoom(size_t values, size_t bytes) const {
  return liveValues_ + values <= kMaxValues && bytes <= budget_ - bytesInUse_;
}

// Needs a value that holds a block, as storage_ is used unchecked. The accounting goes by length_,
// the block's class by capacity_; clearing the fields afterwards leaves an empty value.
void Text::release() noexcept {
  storage_->liveValues_ -= 1;
  storage_->bytesInUse_ -= TextStorage::pieceSize(length_);
  storage_->recycle(bytes_, capacity_);
  storage_ = nullptr;
  bytes_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

Text Text::joined(TextStorage& storage, std::span<const uint8_t> left,
                  std::span<const uint8_t> right) {
  const size_t length = left.size() + right.size();
  // An empty result has no block and makes no claim, so it succeeds even when the limits are
  // reached.
  if (length == 0) return Text();
  if (length > TextStorage::kMaxLength) raiseError(err::kTextTooLong);
  Text value = ofLength(storage, length);
  if (!left.empty()) std::memcpy(value.bytes_, left.data(), left.size());
  if (!right.empty()) std::memcpy(value.bytes_ + left.size(), right.data(), right.size());
  return value;
}

// The bytes are left unset for the caller to fill. The length must already be checked against
// kMaxLength, because it is narrowed to 16 bits here.
Text Text::ofLength(TextStorage& storage, size_t length) {
  Text value;
  storage.claim(length);
  uint16_t capacity = 0;
  uint8_t* memory;
  try {
    memory = storage.allocate(length, capacity);
  } catch (...) {
    // Gives the claim back when no block could be had. The value's fields are still unset, so
    // nothing is released twice.
    storage.release(length);
    throw;
  }
  value.storage_ = &storage;
  value.bytes_ = memory;
  value.length_ = static_cast<uint16_t>(length);
  value.capacity_ = capacity;
  return value;
}

Text Text::fromBytes(TextStorage& storage, std::span<const uint8_t> bytes) {
  return joined(storage, bytes, {});
}

Text Text::fromBytes(TextStorage& storage, std::string_view bytes) {
  return fromBytes(storage,
                   std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void assignText(TextStorage& storage, Text& variable, const Text& value) {
  // Self-assignment returns before any claim, so it cannot fail for lack of room.
  if (&variable == &value) return;
  // The copy is made before the old value goes, so a failure keeps it.
  Text copy = Text::fromBytes(storage, value.bytes());
  variable = std::move(copy);
}

Text concatText(TextStorage& storage, const Text& left, const Text& right) {
  return Text::joined(storage, left.bytes(), right.bytes());
}

// Orders by unsigned byte values; when the common part is equal the shorter value comes first, so
// "AB" against "ABC" gives 2 - 3 = -1.
int compareText(const Text& left, const Text& right) {
  const size_t common = std::min(left.length(), right.length());
  if (common > 0) {
    const int order = std::memcmp(left.data(), right.data(), common);
    if (order != 0) return order;
  }
  return int{left.length()} - int{right.length()};
}

Text substringText(TextStorage& storage, const Text& source, int16_t start, int16_t count) {
  if (count < 0 || start < 1) raiseError(err::kIllegalArgument);
  // The argument check comes first, so a start of 0 is an error even with a count of 0.
  if (start > source.length() || count == 0) return Text();
  const size_t available = size_t{source.length()} - static_cast<size_t>(start) + 1;
  // With a source of 5 bytes, start 4 and count 10, 2 bytes are available and the result is bytes
  // 4 and 5.
  const size_t length = std::min(static_cast<size_t>(count), available);
  return Text::fromBytes(storage, source.bytes().subspan(static_cast<size_t>(start) - 1, length));
}

void assignBytes(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes) {
  if (bytes.empty() || variable.bytes_ == nullptr || bytes.size() > variable.capacity_ ||
      variable.storage_ != &storage) {
    assignText(variable, Text::fromBytes(storage, bytes));
    return;
  }
  // The new value is made while the old one lives: the same limits apply.
  if (bytes.size() > TextStorage::kMaxLength) raiseError(err::kTextTooLong);
  storage.checkClaim(bytes.size());
  const size_t oldPiece = TextStorage::pieceSize(variable.length_);
  // The new bytes may be part of the variable's own value, so the ranges can overlap and memcpy
  // would not do.
  std::memmove(variable.bytes_, bytes.data(), bytes.size());
  variable.length_ = static_cast<uint16_t>(bytes.size());
  storage.bytesInUse_ = storage.bytesInUse_ - oldPiece + TextStorage::pieceSize(bytes.size());
}

void appendText(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const uint8_t* begin = variable.bytes_;
  if (begin != nullptr && bytes.data() >= begin && bytes.data() < begin + variable.capacity_ &&
      variable.length_ + bytes.size() > variable.capacity_) {
    // The piece lies in the variable itself, which is about to move.
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The copy lies outside the variable's block, so the second call cannot enter this branch
    // again.
    appendText(storage, variable, copy);
    return;
  }
  std::memcpy(appendRoom(storage, variable, bytes.size()), bytes.data(), bytes.size());
}

// Lengthens the value by count bytes and returns where they start; the caller must write them all.
// The pointer holds only until the variable next changes.
uint8_t* appendRoom(TextStorage& storage, Text& variable, size_t count) {
  if (count == 0) return nullptr;
  if (variable.bytes_ == nullptr) {
    if (count > TextStorage::kMaxLength) raiseError(err::kTextTooLong);
    variable = Text::ofLength(storage, count);
    return variable.bytes_;
  }
  if (variable.storage_ != &storage) raiseError(err::kBadMemoryBookkeeping);
  const size_t oldLength = variable.length_;
  const size_t newLength = oldLength + count;
  if (newLength > TextStorage::kMaxLength) raiseError(err::kTextTooLong);
  // The join makes its new value while the old one is still alive.
  storage.checkClaim(newLength);
  if (newLength > variable.capacity_) {
    // Growing in place where the host's allocator can spares the copy of
    // what the value holds already.
    const auto capacity = static_cast<uint16_t>(size_t{16} << sizeClass(newLength));
    auto* memory = static_cast<uint8_t*>(std::realloc(variable.bytes_, capacity));
    // A failed realloc leaves the old block valid, and no field has changed yet, so the variable
    // keeps its value.
    if (memory == nullptr) raiseError(err::kOutOfMemory);
    variable.bytes_ = memory;
    variable.capacity_ = capacity;
  }
  variable.length_ = static_cast<uint16_t>(newLength);
  storage.bytesInUse_ += TextStorage::pieceSize(newLength) - TextStorage::pieceSize(oldLength);
  return variable.bytes_ + oldLength;
}

}  // namespace htm2txt
