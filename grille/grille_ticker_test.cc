#include "grille/grille_ticker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "common/test_support.h"
#include "grille/marker.h"

namespace {

// The first `size` bytes that `tick` writes to a pipe or a socket, run in a
// child process, which the reader's leaving must then end: by SIGPIPE on a
// pipe, and on a socket by SIGPIPE or by the error of a connection reset.
std::string FirstBytes(bool socket, size_t size,
                       const std::function<void(int fd)>& tick) {
  int fds[2];
  const int made =
      socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds);
  if (made != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    close(fds[0]);
    tick(fds[1]);
    _exit(1);
  }
  close(fds[1]);
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fds[0], bytes.data() + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGPIPE
                                  : socket && WEXITSTATUS(status) == 1);
  return bytes;
}

// Every way writes the same stream, past the largest pipe and its buffer's
// many turns; the splice way on a socket falls to writing at once. The write
// way goes on from any byte of a line, as it does where vmsplice fails.
TEST(Tick, EveryWayWritesTheSameEndlessStream) {
  constexpr size_t kSize = (3 << 20) + 7;
  const std::string stream =
      Repeat(kMarkerLine, kSize / kMarkerLine.size() + 2);
  std::string err;
  for (const bool socket : {false, true}) {
    for (const TickWay way : {TickWay::kSplice, TickWay::kWrite}) {
      SCOPED_TRACE(std::string(socket ? "socket" : "pipe") +
                   (way == TickWay::kSplice ? ", splice" : ", write"));
      EXPECT_TRUE(FirstBytes(socket, kSize, [&](int fd) {
                    TickBy(way, fd, &err);
                  }) == stream.substr(0, kSize));
    }
  }
  for (size_t offset = 0; offset < kMarkerLine.size(); ++offset) {
    SCOPED_TRACE("from byte " + std::to_string(offset));
    EXPECT_TRUE(FirstBytes(false, kSize, [&](int fd) {
                  ticker_internal::WriteLines(fd, offset, &err);
                }) == stream.substr(offset, kSize));
  }
}

}  // namespace
