// Writer: buffered output to a file descriptor or to a string.
//
// Output collects in one buffer and reaches the descriptor only when the
// buffer is full, when Flush() is called (the Reader calls it before every
// read that may block), and when the owner flushes at the end of a run. A
// batch run therefore pays one write(2) per buffer, while a caller talking to
// the program through pipes sees every byte before the program waits for
// more input.
//
// Output that is large and already in place can be handed over by
// reference instead (Defer): it is written in its turn, after what came
// before it and before what comes after, without a copy. The bytes must
// stay as they are until WriteDeferred() or Flush() has returned, which
// write them all. Between the two, WriteDeferred(most) writes them a piece
// at a time, so that a reader that never makes the program wait (a regular
// file) lets them drain while the next input is read, as they would if the
// program had written them as it read.
//
// The first failed write(2) puts the Writer in a failed state: the reason is
// kept in error() ("write error: <strerror>"), pending and later output is
// dropped, and Flush() returns false from then on. Callers check Flush() (or
// ok()) at the points where they can stop; output is never silently lost.
#ifndef COMMON_WRITER_H_
#define COMMON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Writes all of [data, data + size) to `fd`, retrying short and interrupted
// writes, and waiting (poll(2)) where a non-blocking `fd` is full. On failure
// returns false with "write error: <reason>" in `*err`.
bool WriteAll(int fd, const char* data, size_t size, std::string* err);

// Writes "<program>: <message>\n" to standard error in one write. It lives
// here rather than with RunFilter so that a program that reads nothing links
// none of the Reader.
void Complain(const char* program, const std::string& message);

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or reports an
// error or hang-up; false only when poll(2) itself fails.
bool WaitFor(int fd, short events);

// Grows the pipe `fd` to hold `capacity` bytes, so that the process at its
// other end fills or drains one buffer while this one works on the next,
// where a smaller pipe makes the two take turns. Anything but a pipe is left
// as it is, and so is a pipe that is already that large or cannot grow, or a
// system that cannot resize pipes (cmake/platform.cmake).
void GrowPipe(int fd, int capacity);

class Writer {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 17;

  // Writes to `fd`, which the Writer does not own or close.
  explicit Writer(int fd, size_t capacity = kDefaultCapacity);
  // Appends to `*sink` on every flush; used by tests and in-process runs.
  explicit Writer(std::string* sink, size_t capacity = kDefaultCapacity);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(char c) {
    if (end_ == cap_) Drain();
    buf_[end_++] = c;
  }

  void Write(const char* data, size_t size) {
    if (size <= cap_ - end_) {
      std::memcpy(buf_.get() + end_, data, size);
      end_ += size;
    } else {
      WriteSlow(data, size);
    }
  }
  void Write(std::string_view s) { Write(s.data(), s.size()); }

  // Returns a pointer to at least `size` free bytes at the end of the buffer,
  // flushing or growing the buffer as needed. The caller fills some prefix of
  // them and then calls Commit() with its length; nothing else may touch the
  // Writer in between.
  char* Reserve(size_t size) {
    if (size > cap_ - end_) MakeRoom(size);
    return buf_.get() + end_;
  }
  void Commit(size_t size) { end_ += size; }

  // Writes out everything pending. Returns false iff any write has failed.
  bool Flush();

  // Takes [data, data + size) as the next output, by reference (see above).
  void Defer(const char* data, size_t size);
  bool has_deferred() const { return deferred_count_ > 0; }
  // Writes the first `most` bytes of the deferred output (all of it by
  // default), and nothing of the buffer, which comes after it.
  void WriteDeferred(size_t most = SIZE_MAX);

  bool ok() const { return error_.empty(); }
  // "write error: <reason>" once a write has failed, else empty.
  const std::string& error() const { return error_; }

 private:
  void Drain();
  void WriteSlow(const char* data, size_t size);
  void MakeRoom(size_t size);
  // Sends [data, data + size) to the destination, recording any failure.
  void Emit(const char* data, size_t size);

  int fd_ = -1;
  std::string* sink_ = nullptr;
  std::unique_ptr<char[]> buf_;
  size_t cap_;
  size_t end_ = 0;
  // The deferred output, in order. Four pieces are what a large puzzle of
  // grille hands over, one for each position of its card.
  struct Piece {
    const char* data;
    size_t size;
  };
  static constexpr size_t kMostDeferred = 4;
  Piece deferred_[kMostDeferred] = {};
  size_t deferred_first_ = 0;
  size_t deferred_count_ = 0;
  std::string error_;
};

#endif  // COMMON_WRITER_H_
