#include "common/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/cells.h"
#include "common/diagnostics.h"
#include "common/line_feeds.h"
#include "common/whitespace.h"

namespace {

// The shown prefix of a bad token is kept one byte longer than a message
// shows, so that QuoteForMessage can tell that it was cut.
constexpr size_t kShownToken = 32;

// read(2) fills a block that starts on a 64-byte boundary much faster than
// one 16 bytes past a page boundary, where the allocator puts a block of
// this size: the kernel's copy into it then runs at a fraction of its speed.
constexpr std::align_val_t kBlockAlignment{64};

// The message of a failed read(2), from errno.
std::string ReadError() {
  return std::string("read error: ") + std::strerror(errno);
}

}  // namespace

void Reader::FreeBlock::operator()(char* block) const {
  ::operator delete[](block, kBlockAlignment);
}

Reader::Reader(int fd, Writer* tie, size_t block_size)
    : fd_(fd),
      tie_(tie),
      buf_(static_cast<char*>(::operator new[](block_size, kBlockAlignment))),
      block_size_(block_size) {
  struct stat status;
  regular_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

Reader::Reader(std::string_view data, Writer* tie)
    : tie_(tie),
      block_(data.data()),
      p_(data.data()),
      end_(data.data() + data.size()),
      eof_(true),
      ends_with_newline_(!data.empty() && data.back() == '\n') {}

bool Reader::Refill() {
  if (eof_ || failed()) return false;
  if (tie_ != nullptr) {
    if (regular_ && tie_->has_deferred()) {
      tie_->WriteDeferred(block_size_);
    } else {
      tie_->Flush();
    }
    if (!tie_->ok()) {
      error_ = tie_->error();
      return false;
    }
  }
  LetBlockGo();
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
    error_ = ReadError();
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  block_ = p_ = buf_.get();
  end_ = p_ + n;
  ends_with_newline_ = end_[-1] == '\n';
  return true;
}

// Runs only once every byte of the block is consumed, before the block is
// overwritten: its line feeds are counted in one pass, which stops on the
// way at each place in it that a message may still ask about.
void Reader::LetBlockGo() {
  const auto in_block = [this](const char* place) {
    const auto at = reinterpret_cast<uintptr_t>(place);
    return place != nullptr && at >= reinterpret_cast<uintptr_t>(block_) &&
           at <= reinterpret_cast<uintptr_t>(end_);
  };
  const char* places[2] = {mark_, record_};
  int64_t lines[2];
  const bool mark_first =
      !in_block(record_) || (in_block(mark_) && mark_ <= record_);
  int64_t feeds = 0;
  const char* counted = block_;
  for (int i : {mark_first ? 0 : 1, mark_first ? 1 : 0}) {
    if (in_block(places[i])) {
      feeds += CountLineFeeds(counted, places[i]);
      counted = places[i];
      lines[i] = 1 + feeds_before_ + feeds;
    } else {
      lines[i] = LineOf(places[i]);
    }
  }
  feeds_before_ += feeds + CountLineFeeds(counted, end_);
  kept_[0].line = lines[0];
  kept_[1].line = lines[1];
  mark_ = &kept_[0].place;
  record_ = &kept_[1].place;
  block_ = p_ = end_;
}

bool Reader::SkipSpaceSlow() {
  for (;;) {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    if (p_ < end_) return true;
    if (!Refill()) return false;
  }
}

bool Reader::Fail(Found found) {
  found_ = found;
  return false;
}

bool Reader::AppendWord(std::string* out) {
  if (!SkipSpace()) return Fail(Found::kEnd);
  mark_ = p_;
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
  // A short integer after a sign is taken as one without; what is left (a
  // long token, one near the end of the block, a bad one) is parsed as it
  // streams by.
  const bool minus = *p_ == '-';
  if (TakeShortInt(p_ + (minus || *p_ == '+'), minus, value)) return true;
  mark_ = p_;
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
                   &used);
    p_ += used;
  }
  mark_ = p_;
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

int64_t Reader::LineOf(const char* place) const {
  for (const Kept& kept : kept_) {
    if (place == &kept.place) return kept.line;
  }
  if (place == nullptr) return 1;
  return 1 + feeds_before_ + CountLineFeeds(block_, place);
}

int64_t Reader::line() const {
  if (found_ == Found::kEnd) {
    // A line feed that ends the input ends the last line; it starts none.
    const int64_t last = LineOf(end_);
    return last - (ends_with_newline_ && last > 1);
  }
  return LineOf(mark_);
}

std::string Reader::Unexpected(std::string_view expected) const {
  if (failed()) return error_;
  std::string found = found_ == Found::kEnd
                          ? std::string("end of input")
                          : QuoteForMessage(found_token_, kShownToken);
  if (found_ == Found::kToken && out_of_range_) found += " (out of range)";
  return ExpectedAt(line(), expected, found);
}
