// Runs a built program as a child process, for the end-to-end tests; in a
// cross build, through the emulator that runs the tests (tests/emulator.h),
// and in any build through the emulator that TOKENSIFT_TEST_EMULATOR names,
// so that the tables run at each level a processor may have.
//
// Run() feeds `input` to the child's standard input, collects its standard
// output and standard error, and waits for it to end, killing it after the
// timeout. The options set up the faults the tests need: standard output on
// /dev/full or closed, a reader that goes away after some bytes, SIGPIPE
// ignored, standard input closed. Coprocess keeps both pipes open so a test
// can talk to the program one line at a time.
#ifndef TESTS_RUN_H_
#define TESTS_RUN_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct RunOptions {
  enum class Output { kPipe, kDevFull, kClosed };
  Output output = Output::kPipe;
  // The test closes its end of the output pipe once it has read this many
  // bytes (with kPipe only).
  size_t read_limit = static_cast<size_t>(-1);
  bool ignore_sigpipe = false;
  bool close_stdin = false;
  // When set, standard input is this file instead of `input`. A forked
  // child starts with its parent's resident memory, so a memory test keeps
  // large inputs out of the test process this way.
  std::string input_path;
  // When set, standard input is this descriptor instead: the child shares
  // its file offset, which the test can look at afterwards.
  int input_fd = -1;
  // Standard input and output start in non-blocking mode, as a careless
  // parent may leave them.
  bool nonblocking = false;
  // The test pauses this long after each read and each write of at most
  // 4 KiB, as a slow peer would.
  int pause_ms = 0;
  double timeout_seconds = 30;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // The exit status, or -1 when a signal ended the child.
  int signal = 0;   // The signal that ended the child, if any.
  bool timed_out = false;
  long max_rss_kb = 0;
  double seconds = 0;
};

RunResult Run(const std::string& program, std::string_view input,
              const RunOptions& options = {});

class Coprocess {
 public:
  explicit Coprocess(const std::string& program);
  ~Coprocess();
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  bool Send(std::string_view data);
  // Returns the next line, line feed included, or nothing if none arrived
  // within the timeout.
  std::optional<std::string> ReadLine(double timeout_seconds);
  void CloseInput();
  // Closes standard input if still open and returns the exit status, or -1
  // when a signal ended the child.
  int Wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

#endif  // TESTS_RUN_H_
