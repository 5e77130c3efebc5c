#include "grille/grille_ticker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <numeric>

#if defined(TOKENSIFT_HAVE_VMSPLICE)
#include <poll.h>
#include <sys/uio.h>
#endif

#include "common/writer.h"
#include "grille/marker.h"

namespace {

constexpr size_t kLine = kMarkerLine.size();

// Whole lines filling just under 8 KiB, the size common readers such as head
// read at a time. Much larger writes fill the pipe and put the writer to
// sleep, to be woken again for each small read.
constexpr size_t kLinesPerWrite = 8192 / kLine;

#if defined(TOKENSIFT_HAVE_VMSPLICE)
// Hands the pipe `fd` the stream of lines, and returns the stream's offset
// within a line where vmsplice failed, for the write way to go on from.
size_t SpliceLines(int fd) {
  const long page_size = sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  // A whole number of pages and of lines, so that every page the pipe
  // holds is whole and the buffer repeats the stream.
  const size_t size = std::lcm(page, kLine);
  // Filled once and never freed: a pipe may hold references to its pages
  // after this returns, and memory given back could be handed out and
  // written again.
  static char* const lines = [page, size] {
    auto* filled = static_cast<char*>(std::aligned_alloc(page, size));
    for (size_t i = 0; filled != nullptr && i < size; i += kLine) {
      kMarkerLine.copy(filled + i, kLine);
    }
    return filled;
  }();
  if (lines == nullptr) return 0;
  // Enough copies of the buffer to fill the largest pipe in one call.
  constexpr int kCopies = 128;
  iovec copies[kCopies];
  for (iovec& copy : copies) copy = {lines, size};
  size_t at = 0;
  for (;;) {
    copies[0] = {lines + at, size - at};
    const ssize_t n = vmsplice(fd, copies, kCopies, 0);
    if (n >= 0) {
      at = (at + static_cast<size_t>(n)) % size;
      continue;
    }
    if (errno == EINTR) continue;
    // A pipe left in non-blocking mode by whoever started the program is
    // full for now: wait until it takes more, as a blocking one would.
    if (errno == EAGAIN && WaitFor(fd, POLLOUT)) continue;
    return at % kLine;
  }
}
#endif

}  // namespace

namespace ticker_internal {

void WriteLines(int fd, size_t offset, std::string* err) {
  std::string block;
  block.reserve(kLinesPerWrite * kLine);
  for (size_t i = 0; i < kLinesPerWrite; ++i) block += kMarkerLine;
  const char* from = block.data() + offset;
  size_t size = block.size() - offset;
  while (WriteAll(fd, from, size, err)) {
    from = block.data();
    size = block.size();
  }
}

}  // namespace ticker_internal

void TickBy(TickWay way, int fd, std::string* err) {
  size_t offset = 0;
#if defined(TOKENSIFT_HAVE_VMSPLICE)
  struct stat status;
  if (way == TickWay::kSplice && fstat(fd, &status) == 0 &&
      S_ISFIFO(status.st_mode)) {
    offset = SpliceLines(fd);
  }
#else
  static_cast<void>(way);
#endif
  ticker_internal::WriteLines(fd, offset, err);
}

void Tick(int fd, std::string* err) {
  // The largest pipe an unprivileged program may ask for by default
  // (/proc/sys/fs/pipe-max-size); where the system allows less, the pipe
  // keeps its size.
  GrowPipe(fd, 1 << 20);
  TickBy(TickWay::kSplice, fd, err);
}
