#include "common/writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool WaitFor(int fd, short events) {
  pollfd wanted = {fd, events, 0};
  for (;;) {
    const int ready = poll(&wanted, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

void GrowPipe([[maybe_unused]] int fd, [[maybe_unused]] int capacity) {
#if defined(TOKENSIFT_HAVE_F_SETPIPE_SZ)
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < capacity) fcntl(fd, F_SETPIPE_SZ, capacity);
#endif
}

bool WriteAll(int fd, const char* data, size_t size, std::string* err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor left in non-blocking mode by whoever started the
      // program is full for now: wait until it takes more, as a blocking
      // write would. poll reports a reader that went away as ready, and the
      // write then fails for good.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT)) {
        continue;
      }
      *err = std::string("write error: ") + std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Complain(const char* program, const std::string& message) {
  std::string line = std::string(program) + ": " + message + "\n";
  std::string ignored;
  WriteAll(STDERR_FILENO, line.data(), line.size(), &ignored);
}

Writer::Writer(int fd, size_t capacity)
    : fd_(fd), buf_(new char[capacity]), cap_(capacity) {}

Writer::Writer(std::string* sink, size_t capacity)
    : sink_(sink), buf_(new char[capacity]), cap_(capacity) {}

bool Writer::Flush() {
  Drain();
  return ok();
}

void Writer::Drain() {
  WriteDeferred();
  Emit(buf_.get(), end_);
  end_ = 0;
}

void Writer::Defer(const char* data, size_t size) {
  // What the buffer holds goes first; so do earlier pieces where the list
  // is full.
  if (end_ > 0 || deferred_count_ == kMostDeferred) Drain();
  deferred_[deferred_count_++] = {data, size};
}

void Writer::WriteDeferred(size_t most) {
  while (deferred_first_ < deferred_count_ && most > 0) {
    Piece& piece = deferred_[deferred_first_];
    const size_t size = piece.size < most ? piece.size : most;
    Emit(piece.data, size);
    piece.data += size;
    piece.size -= size;
    most -= size;
    if (piece.size == 0) ++deferred_first_;
  }
  if (deferred_first_ == deferred_count_) deferred_first_ = deferred_count_ = 0;
}

void Writer::WriteSlow(const char* data, size_t size) {
  size_t room = cap_ - end_;
  std::memcpy(buf_.get() + end_, data, room);
  end_ = cap_;
  Drain();
  data += room;
  size -= room;
  // What would fill the buffer again goes out directly instead of being
  // copied through it; this is the path long echoes take.
  if (size >= cap_) {
    Emit(data, size);
    return;
  }
  std::memcpy(buf_.get(), data, size);
  end_ = size;
}

void Writer::MakeRoom(size_t size) {
  Drain();
  if (size <= cap_) return;
  buf_.reset(new char[size]);
  cap_ = size;
}

void Writer::Emit(const char* data, size_t size) {
  if (!ok() || size == 0) return;
  if (sink_ != nullptr) {
    sink_->append(data, size);
    return;
  }
  WriteAll(fd_, data, size, &error_);
}
