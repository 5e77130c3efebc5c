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
// Where the system can map files (TOKENSIFT_HAVE_MAPPED_INPUT), a regular
// file is mapped instead, from the descriptor's offset on, a piece of
// kMapPiece bytes at a time, and its blocks are windows of the mapping: the
// same blocks, with nothing copied. Before each window the file's size is
// looked at again, so that a file that shrinks or grows reads as read(2)
// would read it: a window stops at the end the file has then, and past that
// end the file is read as any other. The pages behind the window are
// given back to the system as reading goes on, so that the mapping holds no
// more than a window, kMapReleaseStep bytes behind it, and what the system
// maps ahead of a fault at once (up to one huge page of the file's cache,
// 2 MiB on x86-64), however long the file. A file that shrinks under the
// window being read would end the program with a bus error; the fault is
// caught instead, the rest of the mapping then reads as NUL bytes, and the
// next read, or message, is the failure "read error: the input file shrank
// while it was read" (output written before it may show those bytes). One
// Reader at a time maps a file; another reads it.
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
  // The pages of a mapped file behind the reader are given back in steps
  // of at least this many bytes: one call for many windows.
  static constexpr size_t kMapReleaseStep = size_t{1} << 18;
  // A file is mapped a piece of this many bytes at a time, so that the
  // address space the input takes does not grow with the file, for a
  // program under a limit on it.
  static constexpr size_t kMapPiece = size_t{1} << 24;

  // How a regular file is taken: mapped where the system can, or read as
  // any other input (for tests that compare the two).
  enum class Files { kMap, kRead };

  // Reads `fd` (not owned) in blocks of `block_size` bytes at most.
  Reader(int fd, Writer* tie, size_t block_size = kDefaultBlockSize,
         Files files = Files::kMap);
  // Reads `data`, which must outlive the Reader; used by tests and
  // in-process runs.
  explicit Reader(std::string_view data, Writer* tie = nullptr);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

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
  // Refill's two ways: the next window of the mapped file, and the next
  // read(2).
  bool NextWindow();
  bool ReadBlock();
  // Maps the file from the descriptor's offset on, where it can; false,
  // having changed nothing, where it cannot.
  bool MapFile(uint64_t file_size);
  // Maps the piece of the file from the page of `at` on, of kMapPiece bytes
  // or up to `file_size`, and hands out windows from `at`; false where the
  // system will not.
  bool MapPiece(uint64_t at, uint64_t file_size);
  void UnmapPiece();
  void Unmap();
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
  // The mapping of that file, where there is one (`active`, which holds the
  // process's one mapping and its fault handler): its current piece,
  // `size` bytes from the file's offset `offset`, of which the first `next`
  // have been handed out as windows and the first `released` given back.
  struct Mapping {
    bool active = false;
    char* base = nullptr;
    size_t size = 0;
    uint64_t offset = 0;
    size_t next = 0;
    size_t released = 0;
  };
  Mapping map_;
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
