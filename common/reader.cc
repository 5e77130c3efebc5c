#include "common/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "common/cells.h"
#include "common/diagnostics.h"
#include "common/whitespace.h"

namespace {

// The shown prefix of a bad token is kept one byte longer than a message
// shows, so that QuoteForMessage can tell that it was cut.
constexpr size_t kShownToken = 32;

// read(2) fills a block that starts on a 64-byte boundary much faster than
// one that does not: on the development machine a block 16 bytes past a page
// boundary, where the allocator puts a block of this size, made each read of
// a file take four times as long, more CPU than all the work on the bytes.
constexpr std::align_val_t kBlockAlignment{64};

}  // namespace

void Reader::FreeBlock::operator()(char* block) const {
  ::operator delete[](block, kBlockAlignment);
}

Reader::Reader(int fd, Writer* tie, size_t block_size)
    : fd_(fd),
      tie_(tie),
      buf_(static_cast<char*>(::operator new[](block_size, kBlockAlignment))),
      block_size_(block_size) {}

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
  for (;;) {
    n = ::read(fd_, buf_.get(), block_size_);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    // A descriptor left in non-blocking mode by whoever started the program
    // has no input yet: wait for some, as a blocking read would.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLIN)) {
      continue;
    }
    break;
  }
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

bool Reader::SkipSpaceSlow() {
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

bool Reader::NextIntSlow(int64_t* value) {
  if (!SkipSpace()) return Fail(Found::kEnd);
  token_line_ = line_;
  // A short integer after a sign is taken eight bytes at a time too; what
  // is left (a long token, one near the end of the block, a bad one) is
  // parsed as it streams by.
  {
    const char* p = p_;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    uint64_t magnitude = 0;
    if (end_ - p >= 8) {
      const size_t digits = ShortDigits(p, &magnitude);
      if (digits >= 1 && digits <= 7 && IsSpace(p[digits])) {
        p_ = p + digits;
        *value = negative ? -static_cast<int64_t>(magnitude)
                          : static_cast<int64_t>(magnitude);
        return true;
      }
    }
  }
  found_token_.clear();
  out_of_range_ = false;
  // The token is parsed as it streams by, so that it may straddle blocks and
  // carry any number of leading zeros; only a short prefix is kept for the
  // message.
  constexpr uint64_t kLimit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  bool negative = false;
  bool malformed = false;
  bool too_large = false;
  uint64_t magnitude = 0;
  size_t length = 0;
  for (;;) {
    for (; p_ < end_ && !IsSpace(*p_); ++p_, ++length) {
      char c = *p_;
      if (found_token_.size() <= kShownToken) found_token_ += c;
      if (c >= '0' && c <= '9') {
        unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (kLimit - digit) / 10) too_large = true;
        magnitude = magnitude * 10 + digit;
      } else if (length == 0 && (c == '+' || c == '-')) {
        negative = c == '-';
      } else {
        malformed = true;
      }
    }
    if (p_ < end_ || !Refill()) break;
  }
  if (failed()) return Fail(Found::kEnd);
  bool has_digits = length > (found_token_[0] == '+' || found_token_[0] == '-');
  if (malformed || !has_digits) return Fail(Found::kToken);
  if (too_large || (!negative && magnitude == kLimit)) {
    out_of_range_ = true;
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

std::string_view Reader::Peek() {
  if (p_ == end_ && !Refill()) {
    Fail(Found::kEnd);
    return {};
  }
  return std::string_view(p_, static_cast<size_t>(end_ - p_));
}

void Reader::GiveBackUnused() {
  if (fd_ < 0 || p_ == end_) return;
  // A failure (ESPIPE, for a pipe) leaves the offset where it was, which is
  // all that can be done there.
  lseek(fd_, -static_cast<off_t>(end_ - p_), SEEK_CUR);
  p_ = end_;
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
  if (found_ == Found::kToken && out_of_range_) found += " (out of range)";
  return ExpectedAt(line(), expected, found);
}
