#pragma once
// The bounded text of the data model: a count followed by room for N
// characters. Storing a longer text keeps its first N characters, silently.
// Positions count from 1, as in the rest of the program.

#include <cstdint>
#include <string>
#include <string_view>

template <int N>
struct Text {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

  uint8_t count = 0;
  char room[N] = {};

  constexpr Text() = default;
  constexpr Text(std::string_view s) { assign(s); }               // NOLINT: texts convert freely
  constexpr Text(const char* s) { assign(std::string_view(s)); }  // NOLINT

  constexpr Text& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  constexpr Text& operator=(const char* s) {
    assign(std::string_view(s));
    return *this;
  }

  constexpr void assign(std::string_view s) {
    const int n = s.size() < static_cast<size_t>(N) ? static_cast<int>(s.size()) : N;
    // One block move at run time (names are copied once per header); the
    // text may be a part of this one.
    std::char_traits<char>::move(room, s.data(), static_cast<size_t>(n));
    count = static_cast<uint8_t>(n);
  }
  constexpr void clear() { count = 0; }
  constexpr void append(std::string_view s) {
    const size_t free = static_cast<size_t>(N - count);
    const size_t n = s.size() < free ? s.size() : free;
    std::char_traits<char>::move(room + count, s.data(), n);
    count = static_cast<uint8_t>(count + n);
  }
  constexpr void append(char c) {
    if (count < N) room[count++] = c;
  }
  // Removes the first n characters (all of them when n exceeds the length).
  constexpr void removeFront(int n) {
    if (n >= count) {
      count = 0;
      return;
    }
    if (n <= 0) return;
    for (int i = n; i < count; ++i) room[i - n] = room[i];
    count = static_cast<uint8_t>(count - n);
  }
  constexpr void removeLast() {
    if (count > 0) --count;
  }

  constexpr int length() const { return count; }
  constexpr bool empty() const { return count == 0; }
  constexpr std::string_view view() const { return {room, count}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  // The character at position (1-based); 0 outside the text.
  constexpr char at(int position) const { return position >= 1 && position <= count ? room[position - 1] : '\0'; }
  constexpr char first() const { return at(1); }
  constexpr char last() const { return at(count); }
  constexpr bool contains(char c) const { return view().find(c) != std::string_view::npos; }

  friend constexpr bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
};
