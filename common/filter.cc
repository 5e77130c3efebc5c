#include "common/filter.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe that holds two output buffers lets the reader at its other end
// drain one while the next is being filled, where a smaller one makes the
// two processes take turns. Anything but a pipe is left as it is, and so is
// a pipe that is already large enough or cannot grow, or a system that
// cannot resize pipes (cmake/platform.cmake).
void GrowPipe([[maybe_unused]] int fd) {
#if defined(TOKENSIFT_HAVE_F_SETPIPE_SZ)
  constexpr int kCapacity = 2 * static_cast<int>(Writer::kDefaultCapacity);
  int capacity = fcntl(fd, F_GETPIPE_SZ);
  if (capacity >= 0 && capacity < kCapacity) {
    fcntl(fd, F_SETPIPE_SZ, kCapacity);
  }
#endif
}

}  // namespace

bool RunFilter(const char* program, FilterWork work) {
  GrowPipe(STDOUT_FILENO);
  Writer out(STDOUT_FILENO);
  Reader in(STDIN_FILENO, &out);
  std::string err;
  bool ok = work(in, out, &err);
  if (ok) in.GiveBackUnused();
  if (!out.Flush()) {
    err = out.error();
    ok = false;
  }
  if (!ok) Complain(program, err);
  return ok;
}
