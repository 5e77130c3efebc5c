// The floor of a filter's run: the same traffic with no work on it. It reads
// standard input to its end and writes as many bytes as the filter's output,
// in the same way the programs do, so that a program's time over the floor's
// is what its own work costs.
//
//   floor OUTPUT_BYTES
//
// Input is read with read(2) in blocks of 128 KiB, the size of the programs'
// input block. Standard output, when it is a pipe, is grown to 256 KiB as
// common/filter.cc grows it: two output buffers, so that the reader drains
// one while the next fills. Output is written in pieces of 128 KiB, the
// programs' output buffer, as the input is consumed: after each block, as
// many whole pieces as are due for the share of the input read so far, and
// what is left at the end. When standard input is not a regular file its
// size is unknown, and all the output is written at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlock = size_t{1} << 17;
constexpr int kPipeCapacity = 2 * static_cast<int>(kBlock);

char input[kBlock];
char piece[kBlock];

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void WriteAll(const char* data, size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write error");
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long total =
      argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 2 || *argv[1] == '\0' || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "usage: floor OUTPUT_BYTES\n");
    return 2;
  }

#if defined(F_SETPIPE_SZ)
  const int capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (capacity >= 0 && capacity < kPipeCapacity) {
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeCapacity);
  }
#endif

  struct stat status {};
  const unsigned long long input_size =
      fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
              status.st_size > 0
          ? static_cast<unsigned long long>(status.st_size)
          : 0;
  std::memset(piece, 'x', sizeof piece);

  unsigned long long consumed = 0;
  unsigned long long written = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, input, sizeof input);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read error");
    }
    if (n == 0) break;
    consumed += static_cast<unsigned long long>(n);
    if (input_size == 0) continue;
    // The input may have grown since fstat; the share is capped at all of
    // the output. The product of two sizes under 2^64 fits in 128 bits.
    unsigned long long due = static_cast<unsigned long long>(
        static_cast<unsigned __int128>(total) * consumed / input_size);
    if (due > total) due = total;
    while (due - written >= kBlock) {
      WriteAll(piece, kBlock);
      written += kBlock;
    }
  }
  while (written < total) {
    const size_t size = total - written < kBlock
                            ? static_cast<size_t>(total - written)
                            : kBlock;
    WriteAll(piece, size);
    written += size;
  }
  return 0;
}
