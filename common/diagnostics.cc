/*
 * Builds one-line messages about bad input; the Reader passes QuoteForMessage's result to
 * ExpectedAt as `found`.
 */
#include "common/diagnostics.h"

std::string QuoteForMessage(std::string_view bytes, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Unsigned, so that c >> 4 stays within 0 to 15; a negative char would index before kHex.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
  // The limit counts input bytes, not the longer escaped text.
  if (bytes.size() > limit) out += "...";
  return out;
}

std::string ExpectedAt(int64_t line, std::string_view expected,
                       std::string_view found) {
  std::string message = "line " + std::to_string(line) + ": expected ";
  message.append(expected).append(", found ").append(found);
  return message;
}
