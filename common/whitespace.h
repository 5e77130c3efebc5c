// The six whitespace bytes that separate tokens: blank, tab, line feed,
// vertical tab, form feed and carriage return. Every other byte, NUL and
// 0x80 to 0xFF included, belongs to a token.
#ifndef COMMON_WHITESPACE_H_
#define COMMON_WHITESPACE_H_

#include <initializer_list>

namespace whitespace_internal {

struct ByteClasses {
  bool space[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};

inline constexpr ByteClasses kClasses;

}  // namespace whitespace_internal

inline bool IsSpace(unsigned char c) {
  return whitespace_internal::kClasses.space[c];
}
inline bool IsSpace(char c) { return IsSpace(static_cast<unsigned char>(c)); }

#endif  // COMMON_WHITESPACE_H_
