// Text values: byte strings of 0 to 32,750 bytes, and the storage that
// bounds them.
//
// A Text owns its bytes. A variable is a Text object; a value produced by an
// operation is a temporary that the next operation consumes: assigning a
// temporary to a variable moves it (no copy), and a temporary used as an
// operand is released at the end of its full expression. Copying a variable
// is explicit (assignText from a const Text&), since it needs storage and
// can fail.
//
// Every non-empty value, variable or temporary, counts against the storage
// it was made in: at most 30,719 live values (error 14) and a memory budget
// (error 7). The empty text needs no storage. A value longer than 32,750
// bytes is error 15. Errors are raised with raiseError (runtime/errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace htm2txt {

class Text;

class TextStorage {
 public:
  static constexpr uint16_t kMaxLength = 32750;
  static constexpr size_t kMaxValues = 30719;
  static constexpr size_t kUnlimited = static_cast<size_t>(-1);

  // memoryBudget bounds the bytes that live values may occupy, counted as
  // pieceSize of each value; the program passes kUnlimited and gets error 7
  // only when the host refuses memory.
  explicit TextStorage(size_t memoryBudget = kUnlimited) : budget_(memoryBudget) {}
  TextStorage(const TextStorage&) = delete;
  TextStorage& operator=(const TextStorage&) = delete;
  // Every value made in the storage must be gone by now.
  ~TextStorage();

  // The room one value of length bytes occupies: its bytes and a 6-byte
  // header, at least 8 bytes.
  static size_t pieceSize(size_t length) { return length + 6 < 8 ? 8 : length + 6; }

  // Makes room for one more live value of length bytes (length > 0), or
  // raises 14 (too many values) or 7 (no memory). File records claim their
  // room here too.
  void claim(size_t length);

  // Gives back the room of one live value of length bytes.
  void release(size_t length);

  // Whether `values` more live values occupying `bytes` more bytes in all
  // could be claimed now without error.
  bool hasRoom(size_t values, size_t bytes) const;

  size_t liveValues() const { return liveValues_; }
  size_t bytesInUse() const { return bytesInUse_; }

 private:
  friend class Text;
  friend void appendText(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);
  friend uint8_t* appendRoom(TextStorage& storage, Text& variable, size_t count);
  friend void assignBytes(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);

  // Raises what claim(length) would raise (14, 7), claiming nothing: the
  // check for a value that replaces a live one in place.
  void checkClaim(size_t length) const;

  // The memory behind values comes in size classes of 16 << k bytes. The
  // buffers of freed values are kept, a few per class, for the next value
  // of their class: a value made and freed for every line of a file costs
  // no trip to the host's allocator. Raises 7 when the host has no memory.
  static constexpr int kClasses = 12;  // 16 to 32,768 bytes
  static constexpr int kKeptPerClass = 4;
  uint8_t* allocate(size_t length, uint16_t& capacity);
  void recycle(uint8_t* bytes, uint16_t capacity) noexcept;

  size_t budget_;
  size_t liveValues_ = 0;
  size_t bytesInUse_ = 0;
  uint8_t* kept_[kClasses][kKeptPerClass] = {};
  int keptCount_[kClasses] = {};
};

class Text {
 public:
  Text() noexcept = default;
  Text(Text&& other) noexcept
      : storage_(other.storage_),
        bytes_(other.bytes_),
        length_(other.length_),
        capacity_(other.capacity_) {
    other.storage_ = nullptr;
    other.bytes_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  // Takes over a temporary; the previous value is released.
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      reset();
      std::swap(storage_, other.storage_);
      std::swap(bytes_, other.bytes_);
      std::swap(length_, other.length_);
      std::swap(capacity_, other.capacity_);
    }
    return *this;
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { reset(); }

  uint16_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const uint8_t* data() const { return bytes_; }
  std::span<const uint8_t> bytes() const { return {bytes_, length_}; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_), static_cast<size_t>(length_)};
  }
  uint8_t operator[](size_t index) const { return bytes_[index]; }

  // Makes a value of the given bytes (error 15, 14 or 7). This is how every
  // operation that produces a value from bytes (constants, lines read,
  // typed answers) makes it.
  static Text fromBytes(TextStorage& storage, std::span<const uint8_t> bytes);
  static Text fromBytes(TextStorage& storage, std::string_view bytes);

  // A new value of two byte ranges joined (15, 14, 7).
  static Text joined(TextStorage& storage, std::span<const uint8_t> left,
                     std::span<const uint8_t> right);

 private:
  friend void appendText(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);
  friend uint8_t* appendRoom(TextStorage& storage, Text& variable, size_t count);
  friend void assignBytes(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);
  // A new value of length bytes (1 to 32,750) whose bytes are left to the
  // caller to write, claimed and allocated as joined does (14, 7).
  static Text ofLength(TextStorage& storage, size_t length);
  // Gives the value's room back; the empty text has none.
  void reset() noexcept {
    if (bytes_ != nullptr) release();
  }
  void release() noexcept;

  TextStorage* storage_ = nullptr;
  uint8_t* bytes_ = nullptr;
  uint16_t length_ = 0;
  uint16_t capacity_ = 0;
};

// A new value equal to a constant of the program (14, 7).
inline Text constantText(TextStorage& storage, std::string_view constant) {
  return constant.empty() ? Text() : Text::fromBytes(storage, constant);
}

// Assigns a temporary: the variable takes it over without a copy.
inline void assignText(Text& variable, Text&& value) { variable = std::move(value); }

// Assigns the value of another variable: the variable gets its own copy
// (14, 7); on failure it keeps its previous value. Assigning a variable to
// itself changes nothing.
void assignText(TextStorage& storage, Text& variable, const Text& value);

// A new value: left's bytes followed by right's (15, then 14, 7).
Text concatText(TextStorage& storage, const Text& left, const Text& right);

// Compares bytes as unsigned values; the shorter of two texts that agree
// over its length is the smaller. Negative, zero or positive.
int compareText(const Text& left, const Text& right);

// The piece of count bytes from position start (the first byte is 1): error
// 5 for a negative count or a start below 1; empty when start lies past the
// end; cut at the end of the source.
Text substringText(TextStorage& storage, const Text& source, int16_t start, int16_t count);

inline uint16_t textLength(const Text& value) { return value.length(); }

// The same value and errors as assignText(variable, Text::fromBytes(storage,
// bytes)), but a non-empty variable of this storage whose buffer has room
// for the new value keeps its buffer and takes the bytes in place.
void assignBytes(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);

// The same value and the same errors as assignText(variable,
// concatText(storage, variable, piece)) for a piece of the given bytes that
// is already a live value, but the variable grows in place, so that building
// a text piece by piece costs time linear in its length: 15 when the result
// would be too long, 14 and 7 as the new value of the join would raise them.
void appendText(TextStorage& storage, Text& variable, std::span<const uint8_t> bytes);

// The room that appendText of count bytes would make, with the same value
// length, the same memory and the same errors, for bytes the caller then
// writes there itself before the next operation on the variable: a value
// built in place, with no copy of its bytes gathered elsewhere first. Gives
// where the count bytes go (nullptr when count is 0).
uint8_t* appendRoom(TextStorage& storage, Text& variable, size_t count);

}  // namespace htm2txt
