// Runs one program and writes what the kernel accounted to that process
// alone: its user and system CPU time and its peak resident memory. The
// benchmark puts it in front of a program inside a pipeline, so the figures
// leave out the reader at the other end of the pipe and the shell.
//
//   launch STATS PROGRAM [ARG]...
//
// Standard input and output pass to PROGRAM untouched. When PROGRAM ends,
// however it ends, STATS holds one line "USER_US SYS_US MAXRSS_KIB", and the
// launcher exits with PROGRAM's status, or 128 plus the signal that ended it,
// as a shell would report it. The launcher itself holds no input, so the peak
// of its child is the program's own and not a copy of a large parent's.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long long Microseconds(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launch STATS PROGRAM [ARG]...\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "launch: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "launch: cannot run %s: %s\n", argv[2],
                 std::strerror(errno));
    _exit(127);
  }
  // The reader at the end of the pipe must see its end of input when the
  // program ends, not when the launcher does.
  close(STDIN_FILENO);
  close(STDOUT_FILENO);

  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    std::fprintf(stderr, "launch: wait4: %s\n", std::strerror(errno));
    return 1;
  }

  std::FILE* stats = std::fopen(argv[1], "w");
  if (stats == nullptr ||
      std::fprintf(stats, "%lld %lld %ld\n", Microseconds(usage.ru_utime),
                   Microseconds(usage.ru_stime), usage.ru_maxrss) < 0 ||
      std::fclose(stats) != 0) {
    std::fprintf(stderr, "launch: cannot write %s: %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
