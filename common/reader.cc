#include "common/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "common/pack.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The shown prefix of a bad token is kept one byte longer than a message
// shows, so that QuoteForMessage can tell that it was cut.
constexpr size_t kShownToken = 32;

struct ByteClasses {
  bool space[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};
constexpr ByteClasses kClasses;

inline bool IsSpace(char c) {
  return kClasses.space[static_cast<unsigned char>(c)];
}

// Every byte is stored and the cursor advances only past non-whitespace,
// which keeps the loop free of branches; a chunk never holds more bytes than
// cells are still wanted, so no byte after the last cell is consumed.
inline size_t CopyCellsScalar(const unsigned char* s, size_t size, char* out,
                              size_t wanted, size_t* used, int64_t* lines) {
  size_t k = 0;
  size_t i = 0;
  int64_t feeds = 0;
  while (k < wanted && i < size) {
    size_t end = size - i < wanted - k ? size : i + (wanted - k);
    for (; i < end; ++i) {
      unsigned char b = s[i];
      out[k] = static_cast<char>(b);
      k += !kClasses.space[b];
      feeds += b == '\n';
    }
  }
  *used = i;
  *lines += feeds;
  return k;
}

#if defined(__SSE2__)
// The position of the n-th set bit (from 1) among the low 16 bits of `bits`,
// which has at least n set.
inline unsigned NthBit16(unsigned bits, size_t n) {
  struct Table {
    uint8_t at[256][8] = {};
    constexpr Table() {
      for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned found = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
          if (byte & (1u << bit)) at[byte][found++] = static_cast<uint8_t>(bit);
        }
      }
    }
  };
  static constexpr Table kTable;
  unsigned low = bits & 0xff;
  unsigned in_low = CountBits16(low);
  return n <= in_low ? kTable.at[low][n - 1]
                     : 8 + kTable.at[(bits >> 8) & 0xff][n - 1 - in_low];
}

using PackFn = size_t (*)(__m128i v, unsigned keep, char* dst);

inline size_t PackScalar(__m128i v, unsigned keep, char* dst) {
  alignas(16) char bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
  size_t k = 0;
  for (int j = 0; j < 16; ++j) {
    dst[k] = bytes[j];
    k += (keep >> j) & 1;
  }
  return k;
}

// Bit i set for each whitespace byte of the block.
inline unsigned SpaceBits(__m128i v) {
  // Tab to carriage return are the bytes 9 to 13: less than 5 once 9 is
  // taken away, as unsigned bytes.
  __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
  __m128i space =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(space));
}

inline unsigned FeedBits(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}

// Blocks of 16 bytes: a block without whitespace, as most of a large grid
// is, is copied whole, and any other is packed. While 16 or more cells are
// wanted a block cannot yield too many; after that a block is packed only up
// to the last wanted cell, where `out` has room for a whole block. The rest
// goes through CopyCellsScalar.
template <PackFn kPack>
__attribute__((always_inline)) inline size_t CopyCellsWith(
    const unsigned char* s, size_t size, char* out, size_t wanted, size_t room,
    size_t* used, int64_t* lines) {
  size_t k = 0;
  size_t i = 0;
  int64_t feeds = 0;
  for (; wanted - k >= 16 && size - i >= 16; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned spaces = SpaceBits(v);
    if (spaces == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
      k += 16;
      continue;
    }
    feeds += CountBits16(FeedBits(v));
    k += kPack(v, ~spaces & 0xffff, out + k);
  }
  while (k < wanted && size - i >= 16 && room - k >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned keep = ~SpaceBits(v) & 0xffff;
    size_t need = wanted - k;
    unsigned taken = 0xffff;
    if (CountBits16(keep) >= need) taken = (2u << NthBit16(keep, need)) - 1;
    k += kPack(v, keep & taken, out + k);
    feeds += CountBits16(FeedBits(v) & taken);
    i += CountBits16(taken);
  }
  *lines += feeds;
  size_t rest = 0;
  k += CopyCellsScalar(s + i, size - i, out + k, wanted - k, &rest, lines);
  *used = i + rest;
  return k;
}
#endif

}  // namespace

namespace reader_internal {

size_t CopyCellsPortable(const unsigned char* s, size_t size, char* out,
                         size_t wanted, size_t room, size_t* used,
                         int64_t* lines) {
#if defined(__SSE2__)
  return CopyCellsWith<PackScalar>(s, size, out, wanted, room, used, lines);
#else
  (void)room;
  return CopyCellsScalar(s, size, out, wanted, used, lines);
#endif
}

#if defined(FILTERS_HAVE_X86_PACK)
__attribute__((target(FILTERS_TARGET_PACK))) size_t CopyCellsPacked(
    const unsigned char* s, size_t size, char* out, size_t wanted, size_t room,
    size_t* used, int64_t* lines) {
  return CopyCellsWith<Pack16>(s, size, out, wanted, room, used, lines);
}
#endif

}  // namespace reader_internal

namespace {

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used, int64_t* lines) {
#if defined(FILTERS_HAVE_X86_PACK)
  if (CanPack()) {
    return reader_internal::CopyCellsPacked(s, size, out, wanted, room, used,
                                            lines);
  }
#endif
  return reader_internal::CopyCellsPortable(s, size, out, wanted, room, used,
                                            lines);
}

}  // namespace

std::string QuoteForMessage(std::string_view bytes, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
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
  if (bytes.size() > limit) out += "...";
  return out;
}

Reader::Reader(int fd, Writer* tie, size_t block_size)
    : fd_(fd), tie_(tie), buf_(new char[block_size]), block_size_(block_size) {}

Reader::Reader(std::string_view data, Writer* tie)
    : tie_(tie),
      p_(data.data()),
      end_(data.data() + data.size()),
      eof_(true),
      ends_with_newline_(!data.empty() && data.back() == '\n') {}

bool Reader::Refill() {
  if (eof_ || failed()) return false;
  if (tie_ != nullptr && !tie_->Flush()) {
    error_ = tie_->error();
    return false;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buf_.get(), block_size_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  p_ = buf_.get();
  end_ = p_ + n;
  ends_with_newline_ = end_[-1] == '\n';
  return true;
}

bool Reader::SkipSpace() {
  for (;;) {
    const char* p = p_;
    int64_t lines = 0;
    while (p < end_ && IsSpace(*p)) lines += *p++ == '\n';
    p_ = p;
    line_ += lines;
    if (p < end_) return true;
    if (!Refill()) return false;
  }
}

bool Reader::Fail(Found found) {
  found_ = found;
  return false;
}

bool Reader::AppendWord(std::string* out) {
  if (!SkipSpace()) return Fail(Found::kEnd);
  token_line_ = line_;
  size_t start = out->size();
  for (;;) {
    const char* q = p_;
    while (q < end_ && !IsSpace(*q)) ++q;
    out->append(p_, q);
    p_ = q;
    if (q < end_ || !Refill()) break;
  }
  if (failed()) {
    out->resize(start);
    return Fail(Found::kEnd);
  }
  return true;
}

bool Reader::NextInt(int64_t* value) {
  if (!SkipSpace()) return Fail(Found::kEnd);
  token_line_ = line_;
  // Most integers are short and end inside the block: up to 18 digits cannot
  // overflow, so they are taken at once, with nothing kept for a message.
  {
    const char* p = p_;
    bool negative = *p == '-';
    p += negative || *p == '+';
    const char* digits = p;
    const char* limit = end_ - p > 18 ? p + 18 : end_;
    uint64_t magnitude = 0;
    for (; p < limit && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p > digits && p < end_ && IsSpace(*p)) {
      p_ = p;
      *value = negative ? -static_cast<int64_t>(magnitude)
                        : static_cast<int64_t>(magnitude);
      return true;
    }
  }
  found_token_.clear();
  // The token is parsed as it streams by, so that it may straddle blocks and
  // carry any number of leading zeros; only a short prefix is kept for the
  // message.
  constexpr uint64_t kLimit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  bool negative = false;
  bool valid = true;
  uint64_t magnitude = 0;
  size_t length = 0;
  for (;;) {
    for (; p_ < end_ && !IsSpace(*p_); ++p_, ++length) {
      char c = *p_;
      if (found_token_.size() <= kShownToken) found_token_ += c;
      if (c >= '0' && c <= '9') {
        unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (kLimit - digit) / 10) valid = false;
        magnitude = magnitude * 10 + digit;
      } else if (length == 0 && (c == '+' || c == '-')) {
        negative = c == '-';
      } else {
        valid = false;
      }
    }
    if (p_ < end_ || !Refill()) break;
  }
  if (failed()) return Fail(Found::kEnd);
  bool has_digits = length > (found_token_[0] == '+' || found_token_[0] == '-');
  if (!valid || !has_digits || (!negative && magnitude == kLimit)) {
    return Fail(Found::kToken);
  }
  *value = negative ? static_cast<int64_t>(0 - magnitude)
                    : static_cast<int64_t>(magnitude);
  return true;
}

bool Reader::NextByte(char* c) {
  if (!SkipSpace()) return Fail(Found::kEnd);
  token_line_ = line_;
  *c = *p_++;
  return true;
}

size_t Reader::NextBytes(char* out, size_t count, size_t room) {
  size_t k = 0;
  while (k < count) {
    if (p_ == end_ && !Refill()) {
      Fail(Found::kEnd);
      break;
    }
    size_t used = 0;
    k += CopyCells(reinterpret_cast<const unsigned char*>(p_),
                   static_cast<size_t>(end_ - p_), out + k, count - k, room - k,
                   &used, &line_);
    p_ += used;
  }
  token_line_ = line_;
  return k;
}

int64_t Reader::line() const {
  if (found_ == Found::kEnd) {
    return line_ - (ends_with_newline_ && line_ > 1);
  }
  return token_line_;
}

std::string Reader::Unexpected(std::string_view expected) const {
  if (failed()) return error_;
  std::string found = found_ == Found::kEnd
                          ? std::string("end of input")
                          : QuoteForMessage(found_token_, kShownToken);
  return ExpectedAt(line(), expected, found);
}

std::string ExpectedAt(int64_t line, std::string_view expected,
                       std::string_view found) {
  std::string message = "line " + std::to_string(line) + ": expected ";
  message.append(expected).append(", found ").append(found);
  return message;
}
