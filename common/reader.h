// Reader: whitespace-separated tokens from a file descriptor or a string.
//
// Whitespace is exactly blank, tab, line feed, vertical tab, form feed and
// carriage return; every other byte, NUL and 0x80-0xFF included, belongs to a
// token. Input is taken with read(2) in large blocks, and before each read
// the tied Writer (if any) is flushed, so that a caller on the other end of a
// pipe has seen all output before the program waits for more input. A
// regular file never makes it wait: before each read of one, the Writer's
// deferred output (Writer::Defer), where it has some, is written one
// block's worth at a time instead, so that it drains while the input is
// read. A descriptor left in non-blocking mode is waited on with poll(2).
//
// A regular file is read as any other input, so that every byte a read
// returns is one the file held at that moment: a file cut while it is read
// reads as a shorter file, and one that grows reads on, as read(2) delivers
// them.
//
// Every read returns false when it cannot deliver a token: at the end of the
// input, after an I/O error (a failed read, or a failed flush of the tied
// Writer), or, for NextInt, when the token is not an integer or is one
// outside int64_t (which the message then says). The bad token is consumed.
// Unexpected() then describes the failure for a diagnostic.
//
// The Reader alone knows line numbers, and only messages need them, so it
// counts line feeds only where that costs nothing per token: a block's line
// feeds are counted in one pass when the block is let go, and a line within
// the block is counted from the block's start when it is asked for. Lines
// are counted by line feeds only, so CRLF ends count once.
#ifndef COMMON_READER_H_
#define COMMON_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "common/digits.h"
#include "common/whitespace.h"
#include "common/writer.h"

class Reader {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{1} << 17;
  // Reads `fd` (not owned) in blocks of `block_size` bytes at most.
  Reader(int fd, Writer* tie, size_t block_size = kDefaultBlockSize);
  // Reads `data`, which must outlive the Reader; used by tests and
  // in-process runs.
  explicit Reader(std::string_view data, Writer* tie = nullptr);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Appends the next word, whatever its length, to `*out`. On failure `*out`
  // is left as it was.
  bool AppendWord(std::string* out);

  // Reads the next token as an integer: [+-]?[0-9]+ within int64_t.
  bool NextInt(int64_t* value) {
    // Nearly every integer is a few unsigned digits, one separator on, and
    // whole inside the block: those are taken here, and everything else
    // the general way.
    return (SkipSpace() && TakeShortInt(p_, false, value)) ||
           NextIntSlow(value);
  }

  // Copies the next `count` non-whitespace bytes to `out`, skipping
  // whitespace wherever it stands. Returns how many were copied: fewer than
  // `count` only when the input ended or failed first. Given room for
  // `room` >= `count` bytes at `out`, it may store garbage after the cells
  // copied, up to `room`, which lets it finish with whole blocks.
  size_t NextBytes(char* out, size_t count) {
    return NextBytes(out, count, count);
  }
  size_t NextBytes(char* out, size_t count, size_t room);

  // Direct access to the buffered input, for callers that take many tokens
  // or a small record at once, where that is faster than reading token by
  // token. Buffered() is what has been read and not yet consumed; it never
  // reads, so it may be short of a record, or empty: it is what can be
  // taken before the program may have to wait for input. Peek() is the
  // same, but first reads a new block (flushing the tied Writer, as every
  // read does) when none is left; it is empty only at the end of the input
  // or after a failure, which Unexpected() then describes as for any read.
  // Consume(size) takes the first `size` bytes of either, which must end
  // where a token ends, and leaves the Reader as reading their tokens would,
  // line() included.
  std::string_view Buffered() const {
    return std::string_view(p_, static_cast<size_t>(end_ - p_));
  }
  std::string_view Peek();
  void Consume(size_t size) {
    p_ += size;
    mark_ = p_;
  }

  // Leaves a seekable input's file offset just past the last byte consumed,
  // as a utility that ends before the end of its input does, so that
  // whoever reads the file next starts there; the bytes read ahead are
  // dropped. A pipe or terminal cannot go back, and is left as it is.
  void GiveBackUnused();

  // The line of the last token read (after NextBytes or Consume, of the
  // last byte taken), or, after the end of the input, of its last byte.
  // Counted from 1. It counts line feeds from the start of the block, so it
  // is meant for messages, not for every token.
  int64_t line() const;

  // Keeps the place of the last token read, for a message about a record
  // of several tokens that is known to be wrong only once its last token is
  // read: record_line() is then the line where the record starts.
  void MarkRecord() { record_ = mark_; }
  int64_t record_line() const { return LineOf(record_); }

  // True once a read or a flush of the tied Writer has failed.
  bool failed() const { return !error_.empty(); }

  // The diagnostic for the last failed read: the I/O error itself
  // ("read error: ..." or "write error: ..."), or
  // "line N: expected <expected>, found <what was found>".
  std::string Unexpected(std::string_view expected) const;

 private:
  enum class Found { kNone, kEnd, kToken };

  // Takes an integer of one to seven digits at `digits` (just after its
  // sign, if any), which starts the token at p_ and must end at whitespace
  // within the block: the integers nearly every input holds. Returns false,
  // having taken nothing, for anything else.
  bool TakeShortInt(const char* digits, bool negative, int64_t* value) {
    uint64_t magnitude = 0;
    if (end_ - digits < 8) return false;
    const size_t count = ShortDigits(digits, &magnitude);
    if (count == 0 || count == 8 || !IsSpace(digits[count])) return false;
    mark_ = p_;
    p_ = digits + count;
    *value = negative ? -static_cast<int64_t>(magnitude)
                      : static_cast<int64_t>(magnitude);
    return true;
  }

  bool Refill();
  void LetBlockGo();
  // Skips whitespace, reading more as needed; false at the end of the
  // input. Tokens are nearly always one byte apart, or none where a bulk
  // read took the separator after its last token, which takes no loop.
  bool SkipSpace() {
    if (end_ - p_ >= 2) {
      if (!IsSpace(p_[0])) return true;
      if (!IsSpace(p_[1])) {
        ++p_;
        return true;
      }
    }
    return SkipSpaceSlow();
  }
  bool SkipSpaceSlow();
  bool NextIntSlow(int64_t* value);
  bool Fail(Found found);
  // The line of `place`: a byte of the current block, or one of the places
  // kept_ holds for a block let go.
  int64_t LineOf(const char* place) const;

  int fd_ = -1;
  Writer* tie_ = nullptr;
  bool regular_ = false;  // `fd_` is a regular file.
  struct FreeBlock {
    void operator()(char* block) const;
  };
  std::unique_ptr<char[], FreeBlock> buf_;
  size_t block_size_ = 0;
  const char* block_ = nullptr;  // The start of the current block.
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool eof_ = false;
  bool ends_with_newline_ = false;
  // The line feeds of the blocks let go.
  int64_t feeds_before_ = 0;
  // Where the last token starts (after a bulk read, where it ended), and
  // where the record marked last starts. Each points into the current block
  // or, once that block is let go, at the entry of kept_ that holds its
  // line.
  const char* mark_ = nullptr;
  const char* record_ = nullptr;
  struct Kept {
    char place;
    int64_t line;
  };
  Kept kept_[2] = {};
  Found found_ = Found::kNone;
  std::string found_token_;    // A prefix of the last bad token.
  bool out_of_range_ = false;  // It was an integer, but beyond int64_t.
  std::string error_;
};

#endif  // COMMON_READER_H_
