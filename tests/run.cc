/*
 * Starts a program as a child with fork and exec, exchanges data with it over pipes, and turns its
 * wait status into an exit status or a signal number. Run does a whole exchange in one call: one
 * poll loop feeds input and drains both outputs until the pipes close or time runs out, then the
 * child is reaped. Coprocess spreads the same steps over separate calls, keeping surplus output
 * between reads. Both ignore SIGPIPE in the test process before forking, and both start the
 * program through the same exec helper, which sets the child's own SIGPIPE handling.
 */
#include "tests/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The test process must survive a child that stops reading early.
void IgnoreSigpipeHere() { signal(SIGPIPE, SIG_IGN); }

// Runs the program in this child, through the emulator where the build has
// one (tests/emulator.h), or through the one that TOKENSIFT_TEST_EMULATOR
// names, its words separated by blanks, which runs a native build's
// programs as another processor would (qemu-x86_64 -cpu Nehalem, say).
[[noreturn]] void ExecChild(const std::string& program, bool ignore_sigpipe) {
  // An ignored signal stays ignored across fork and exec, so the default has to be restored
  // explicitly after the parent has ignored SIGPIPE.
  signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  std::vector<std::string> words;
  // The variable replaces kEmulator rather than adding to it; set but empty, it yields no words
  // and the program runs directly.
  if (const char* named = std::getenv("TOKENSIFT_TEST_EMULATOR")) {
    std::istringstream split(named);
    for (std::string word; split >> word;) words.push_back(word);
  } else {
    for (const char* word : kEmulator) {
      if (word != nullptr) words.push_back(word);
    }
  }
  words.push_back(program);
  std::vector<char*> argv;
  // Pointers are taken only once words is complete, since a later push_back could move the strings
  // and leave them dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from the
  // test process, and 127 comes back as an ordinary exit status.
  _exit(127);
}

// Writes *sig only for a death by signal, so callers set it to 0 beforehand.
void Decode(int wstatus, int* status, int* sig) {
  if (WIFEXITED(wstatus)) {
    *status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    *status = -1;
    *sig = WTERMSIG(wstatus);
  }
}

}  // namespace

RunResult Run(const std::string& program, std::string_view input,
              const RunOptions& options) {
  IgnoreSigpipeHere();
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    std::abort();
  }
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The first source that is set wins: closed, then input_fd, then input_path, then the pipe.
    if (options.close_stdin) {
      close(0);
    } else if (options.input_fd >= 0) {
      dup2(options.input_fd, 0);
    } else if (!options.input_path.empty()) {
      int fd = open(options.input_path.c_str(), O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in_pipe[0], 0);
    }
    switch (options.output) {
      case RunOptions::Output::kPipe:
        dup2(out_pipe[1], 1);
        break;
      case RunOptions::Output::kDevFull: {
        int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        close(fd);
        break;
      }
      case RunOptions::Output::kClosed:
        close(1);
        break;
    }
    dup2(err_pipe[1], 2);
    // The flag belongs to the open file description, so it survives exec, and with input_fd the
    // test's own descriptor shows it too.
    if (options.nonblocking) {
      for (int fd : {0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // If the child kept in_pipe[1], it would hold its own input open and never see end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1],
                   err_pipe[0], err_pipe[1]}) {
      if (fd > 2) close(fd);
    }
    ExecChild(program, options.ignore_sigpipe);
  }
  // While the parent held a write end of the output pipes, its reads would never reach end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in = in_pipe[1], out = out_pipe[0], err = err_pipe[0];
  if (options.output != RunOptions::Output::kPipe) {
    close(out);
    out = -1;
  }
  // POLLOUT promises only some room. A blocking write of a large input could stall while the child
  // itself waits for its output to be drained.
  SetNonBlocking(in);
  size_t sent = 0;
  if (options.close_stdin || options.input_fd >= 0 ||
      !options.input_path.empty() || input.empty()) {
    close(in);
    in = -1;
  }
  std::vector<char> buf(1 << 16);
  while (out >= 0 || err >= 0 || in >= 0) {
    double left = options.timeout_seconds - SecondsSince(start);
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int nfds = 0;
    if (in >= 0) fds[nfds++] = {in, POLLOUT, 0};
    if (out >= 0) fds[nfds++] = {out, POLLIN, 0};
    if (err >= 0) fds[nfds++] = {err, POLLIN, 0};
    // The added millisecond keeps a short remainder from becoming a zero timeout that spins:
    // 0.0004 s left gives 0 + 1 = 1 ms.
    int ready = poll(fds, nfds, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < nfds; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == in) {
        size_t piece = input.size() - sent;
        if (options.pause_ms > 0 && piece > 4096) piece = 4096;
        ssize_t n = write(in, input.data() + sent, piece);
        if (options.pause_ms > 0) usleep(options.pause_ms * 1000);
        if (n > 0) sent += static_cast<size_t>(n);
        // A full pipe (EAGAIN) is tried again later; another error, such as EPIPE from a child
        // that stopped reading, ends the feeding without failing the run.
        if ((n < 0 && errno != EAGAIN) || sent == input.size()) {
          close(in);
          in = -1;
        }
        continue;
      }
      ssize_t n =
          read(fd, buf.data(), options.pause_ms > 0 ? 4096 : buf.size());
      if (options.pause_ms > 0) usleep(options.pause_ms * 1000);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) {
        close(fd);
        (fd == out ? out : err) = -1;
        continue;
      }
      std::string& sink = fd == out ? result.out : result.err;
      sink.append(buf.data(), static_cast<size_t>(n));
      // One read can overshoot, so with a limit of 1000 and 4096 bytes read, 1000 are kept.
      // Closing the pipe makes the child's next write fail, while the loop goes on collecting
      // standard error.
      if (fd == out && result.out.size() >= options.read_limit) {
        result.out.resize(options.read_limit);
        close(out);
        out = -1;
      }
    }
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  int wstatus = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, so an earlier, larger run cannot raise the peak.
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = SecondsSince(start);
  result.max_rss_kb = usage.ru_maxrss;
  Decode(wstatus, &result.status, &result.signal);
  return result;
}

Coprocess::Coprocess(const std::string& program) {
  IgnoreSigpipeHere();
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
      close(fd);
    }
    ExecChild(program, false);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
}

// A child not yet waited for is killed first, so that Wait cannot hang on it and no zombie
// remains.
Coprocess::~Coprocess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (out_ >= 0) close(out_);
}

// A write may take only part of the data, hence the loop. With SIGPIPE ignored, a child that has
// gone shows up as false.
bool Coprocess::Send(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(in_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes past the line feed stay in pending_ for the next call: "PQSR\nAB" returns "PQSR\n" and
// keeps "AB". End of file returns nothing at once, without waiting out the timeout.
std::optional<std::string> Coprocess::ReadLine(double timeout_seconds) {
  Clock::time_point start = Clock::now();
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl + 1);
      pending_.erase(0, nl + 1);
      return line;
    }
    double left = timeout_seconds - SecondsSince(start);
    if (left <= 0) return std::nullopt;
    pollfd fd = {out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void Coprocess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int Coprocess::Wait() {
  // A child that reads to end of file would otherwise never exit, and the wait below has no
  // timeout.
  CloseInput();
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Tells the destructor that the child is reaped; its process id may by then belong to another
  // process.
  pid_ = -1;
  int status = -1, sig = 0;
  Decode(wstatus, &status, &sig);
  return status;
}
