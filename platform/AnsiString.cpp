/*
 * Implements a heap-backed growable byte string whose buffer stays null until the first growth,
 * with Text supplying "" in the meantime. Reserve is the only place the buffer grows, and each
 * append ends in Append(text, length), which rewrites the trailing NUL. Moves hand the buffer over
 * and leave the source null and empty. Copy assignment keeps the target's buffer and refills it.
 */
#include "platform/AnsiString.h"

#include <string.h>

#include "platform/Memory.h"

namespace platform {

size_t StringLength(const char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

AnsiString::AnsiString(const char* text) { Append(text); }

AnsiString::AnsiString(const char* text, size_t length) { Append(text, length); }

AnsiString::AnsiString(const AnsiString& other) { Append(other); }

AnsiString::AnsiString(AnsiString&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

AnsiString& AnsiString::operator=(const AnsiString& other) {
  if (this != &other) {
    // Resetting only the length keeps the old buffer and capacity, which Append then reuses.
    length_ = 0;
    Append(other);
  }
  return *this;
}

AnsiString& AnsiString::operator=(AnsiString&& other) noexcept {
  if (this != &other) {
    Release(data_);
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}

AnsiString::~AnsiString() { Release(data_); }

char* AnsiString::MutableText() {
  Reserve(length_);
  return data_;
}

void AnsiString::Reserve(size_t length) {
  // The capacity must exceed the length, to leave room for the NUL; with capacity 32, a length of
  // 31 fits, while 32 doubles it to 64.
  if (data_ != nullptr && length < capacity_) return;
  size_t capacity = capacity_ < 32 ? 32 : capacity_;
  while (capacity <= length) capacity *= 2;
  data_ = static_cast<char*>(Reallocate(data_, capacity));
  capacity_ = capacity;
  // Terminating at the current length means a string that was never appended to still yields ""
  // from MutableText.
  data_[length_] = 0;
}

void AnsiString::Append(const char* text, size_t length) {
  Reserve(length_ + length);
  memmove(data_ + length_, text, length);
  length_ += length;
  data_[length_] = 0;
}

void AnsiString::Append(const char* text) { Append(text, StringLength(text)); }

void AnsiString::AppendDecimal(uint32_t number) {
  // Written from the last digit back, then appended at once.
  char digits[10];
  size_t start = sizeof digits;
  do {
    // For 305 the digits fill from the back as '5', '0', '3', leaving start at 7; ten places are
    // enough for any uint32_t.
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Append(digits + start, sizeof digits - start);
}

AnsiString AnsiString::Left(size_t length) const {
  return AnsiString(Text(), length < length_ ? length : length_);
}

AnsiString AnsiString::From(size_t position) const {
  if (position >= length_) return AnsiString();
  return AnsiString(data_ + position, length_ - position);
}

ptrdiff_t AnsiString::FindLast(char c) const {
  // The loop index runs one past the position checked, so the unsigned count stops at zero instead
  // of wrapping.
  for (size_t i = length_; i > 0; --i) {
    if (data_[i - 1] == c) return static_cast<ptrdiff_t>(i - 1);
  }
  return -1;
}

bool AnsiString::Contains(char c) const {
  for (size_t i = 0; i < length_; ++i) {
    if (data_[i] == c) return true;
  }
  return false;
}

bool AnsiString::Equals(const char* text) const {
  // Comparing against Text() means a string with no buffer matches only the empty C string.
  size_t length = StringLength(text);
  return length == length_ && memcmp(Text(), text, length) == 0;
}

}  // namespace platform
