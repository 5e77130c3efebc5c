#include "common/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#endif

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

constexpr char kShrank[] =
    "read error: the input file shrank while it was read";

// The message of a failed read(2) or seek, from errno.
std::string ReadError() {
  return std::string("read error: ") + std::strerror(errno);
}

#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
// The one mapping of input in the process, which the handler of bus errors
// stands for while it exists: [begin, end), where begin is page-aligned and
// end is where the piece's bytes end, which may be inside a page.
std::atomic<bool> mapping_taken{false};
std::atomic<char*> mapping_begin{nullptr};
std::atomic<char*> mapping_end{nullptr};
std::atomic<size_t> mapping_page{0};
// Set once a fault has found the file shorter than the mapping.
std::atomic<bool> mapping_cut{false};
struct sigaction bus_before;

// A read of a page past the end of a file that shrank under its mapping.
// The pages from there to the end of the mapping are replaced by zeros, so
// that the read, and every one after it, goes on; the Reader reports the
// failure at its next step. Any other bus error is handled as it would be
// without this handler.
void OnBusError(int signal, siginfo_t* info, void* context) {
  char* const at = static_cast<char*>(info->si_addr);
  char* const begin = mapping_begin.load();
  char* const end = mapping_end.load();
  // A fault has a positive code; a bus error sent by a process does not,
  // and has no address.
  if (info->si_code > 0 && begin != nullptr && at >= begin && at < end) {
    const size_t page = mapping_page.load();
    char* const from = begin + (static_cast<size_t>(at - begin) & ~(page - 1));
    if (mmap(from, static_cast<size_t>(end - from), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      mapping_cut.store(true);
      return;
    }
  }
  if ((bus_before.sa_flags & SA_SIGINFO) != 0) {
    bus_before.sa_sigaction(signal, info, context);
  } else if (bus_before.sa_handler != SIG_DFL &&
             bus_before.sa_handler != SIG_IGN) {
    bus_before.sa_handler(signal);
  } else {
    // The default action: the signal stays blocked until the handler
    // returns, and then ends the process.
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &by_default, nullptr);
    raise(SIGBUS);
  }
}
#endif

bool MappingCut() {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  return mapping_cut.load();
#else
  return false;
#endif
}

}  // namespace

void Reader::FreeBlock::operator()(char* block) const {
  ::operator delete[](block, kBlockAlignment);
}

Reader::Reader(int fd, Writer* tie, size_t block_size, Files files)
    : fd_(fd),
      tie_(tie),
      buf_(static_cast<char*>(::operator new[](block_size, kBlockAlignment))),
      block_size_(block_size) {
  struct stat status;
  regular_ = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regular_ && files == Files::kMap && status.st_size > 0) {
    MapFile(static_cast<uint64_t>(status.st_size));
  }
}

Reader::~Reader() { Unmap(); }

bool Reader::MapFile([[maybe_unused]] uint64_t file_size) {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || static_cast<uint64_t>(at) >= file_size) return false;
  if (mapping_taken.exchange(true)) return false;
  mapping_page.store(static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  if (!MapPiece(static_cast<uint64_t>(at), file_size)) {
    mapping_taken.store(false);
    return false;
  }
  map_.active = true;
  mapping_cut.store(false);
  struct sigaction on_bus = {};
  on_bus.sa_sigaction = OnBusError;
  on_bus.sa_flags = SA_SIGINFO;
  sigemptyset(&on_bus.sa_mask);
  sigaction(SIGBUS, &on_bus, &bus_before);
  return true;
#else
  return false;
#endif
}

bool Reader::MapPiece([[maybe_unused]] uint64_t at,
                      [[maybe_unused]] uint64_t file_size) {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  const uint64_t page = mapping_page.load();
  const uint64_t offset = at / page * page;
  const uint64_t rest = file_size - offset;
  const size_t size = static_cast<size_t>(rest < kMapPiece ? rest : kMapPiece);
  void* const base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_,
                          static_cast<off_t>(offset));
  if (base == MAP_FAILED) return false;
  mapping_begin.store(static_cast<char*>(base));
  mapping_end.store(static_cast<char*>(base) + size);
  map_.base = static_cast<char*>(base);
  map_.size = size;
  map_.offset = offset;
  map_.next = map_.released = static_cast<size_t>(at - offset);
  return true;
#else
  return false;
#endif
}

void Reader::UnmapPiece() {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  mapping_begin.store(nullptr);
  mapping_end.store(nullptr);
  munmap(map_.base, map_.size);
  map_.base = nullptr;
#endif
}

void Reader::Unmap() {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  if (!map_.active) return;
  if (map_.base != nullptr) UnmapPiece();
  sigaction(SIGBUS, &bus_before, nullptr);
  mapping_taken.store(false);
  map_.active = false;
#endif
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
  return map_.base != nullptr ? NextWindow() : ReadBlock();
}

bool Reader::NextWindow() {
#if defined(TOKENSIFT_HAVE_MAPPED_INPUT)
  if (MappingCut()) {
    error_ = kShrank;
    return false;
  }
  // The window stops where the file ends now, as a read would.
  uint64_t file_size = map_.offset + map_.size;
  struct stat status;
  if (fstat(fd_, &status) == 0) {
    file_size = static_cast<uint64_t>(status.st_size);
  }
  const uint64_t next = map_.offset + map_.next;
  if (next >= file_size || map_.next == map_.size) {
    // At the end of the piece the next one is mapped, where the file goes
    // on; at the end of the file, or where no piece can be mapped, what is
    // left, if the file grows yet, is read from where the windows end.
    UnmapPiece();
    if (next >= file_size || !MapPiece(next, file_size)) {
      Unmap();
      if (lseek(fd_, static_cast<off_t>(next), SEEK_SET) < 0) {
        error_ = ReadError();
        return false;
      }
      return ReadBlock();
    }
  }
  const size_t available = static_cast<size_t>(
      std::min<uint64_t>(map_.size, file_size - map_.offset));
  // Nothing before the window is looked at again, and a page given back
  // would only be read again from the file.
  const size_t page = mapping_page.load();
  const size_t behind = map_.next / page * page;
  if (behind - map_.released >= kMapReleaseStep) {
    madvise(map_.base + map_.released, behind - map_.released, MADV_DONTNEED);
    map_.released = behind;
  }
  const size_t size = std::min(block_size_, available - map_.next);
  block_ = p_ = map_.base + map_.next;
  end_ = p_ + size;
  map_.next += size;
  ends_with_newline_ = end_[-1] == '\n';
  return true;
#else
  return ReadBlock();
#endif
}

bool Reader::ReadBlock() {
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
  if (map_.base != nullptr) {
    // A mapped file's offset has not moved since the Reader was made.
    lseek(fd_,
          static_cast<off_t>(map_.offset + static_cast<size_t>(p_ - map_.base)),
          SEEK_SET);
    p_ = end_;
    return;
  }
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
  // What was found may be the zeros in place of the bytes cut off.
  if (map_.base != nullptr && MappingCut()) return kShrank;
  std::string found = found_ == Found::kEnd
                          ? std::string("end of input")
                          : QuoteForMessage(found_token_, kShownToken);
  if (found_ == Found::kToken && out_of_range_) found += " (out of range)";
  return ExpectedAt(line(), expected, found);
}
