// Helpers for the tests.
//
// IsWhitespaceByte is a plain reading of the six whitespace bytes, kept
// apart from IsSpace so that each checks the other; kWhitespaceBytes lists
// them. Repeat gives `times` copies of `piece`. Compared puts two outputs in
// a message: whole while they are short, else where they part, so that a
// test of megabytes of output does not print them.
//
// InputFile is a temporary file holding given bytes, for tests that feed a
// Reader through read(2), in blocks as small as a test likes. The file is
// open for reading from its start and is removed when the object goes away.
//
// CapAddressSpace limits the calling process to `room` bytes of address
// space beyond what it holds now, for tests of running out of memory; it is
// meant for a child process (EXPECT_EXIT) and ends it with status 2 or 3
// when the limit cannot be set. SKIP_WITHOUT_ADDRESS_CAP() skips the test
// that calls it where such a cap tells nothing: under the sanitizers, which
// reserve more address space than any cap allows, and under an emulator,
// which does not pass the cap on to the program.
#ifndef COMMON_TEST_SUPPORT_H_
#define COMMON_TEST_SUPPORT_H_

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

inline constexpr char kWhitespaceBytes[] = " \t\n\v\f\r";

inline bool IsWhitespaceByte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}
inline bool IsWhitespaceByte(char c) {
  return IsWhitespaceByte(static_cast<unsigned char>(c));
}

inline std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

inline std::string Compared(std::string_view got, std::string_view want) {
  constexpr size_t kShown = 400;
  if (got.size() <= kShown && want.size() <= kShown) {
    const auto quoted = [](std::string_view bytes) {
      std::string text = "\"";
      for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
          text += "\\n";
        } else if (b < 0x20 || b >= 0x7f || c == '"' || c == '\\') {
          const char* const hex = "0123456789abcdef";
          text += {'\\', 'x', hex[b >> 4], hex[b & 15]};
        } else {
          text += c;
        }
      }
      return text + "\"";
    };
    return "got " + quoted(got) + ", want " + quoted(want);
  }
  size_t same = 0;
  while (same < got.size() && same < want.size() && got[same] == want[same]) {
    ++same;
  }
  return "got " + std::to_string(got.size()) + " bytes, want " +
         std::to_string(want.size()) + ", the same for the first " +
         std::to_string(same);
}

class InputFile {
 public:
  explicit InputFile(const std::string& data) : file_(std::tmpfile()) {
    std::fwrite(data.data(), 1, data.size(), file_);
    std::fflush(file_);
    lseek(fileno(file_), 0, SEEK_SET);
  }
  ~InputFile() { std::fclose(file_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd() const { return fileno(file_); }

 private:
  std::FILE* file_;
};

inline void CapAddressSpace(size_t room) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    std::_Exit(2);
  }
  std::fclose(statm);
  rlimit cap;
  cap.rlim_cur = cap.rlim_max =
      static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + room;
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
}

#if defined(TOKENSIFT_SANITIZE)
#define SKIP_WITHOUT_ADDRESS_CAP() \
  GTEST_SKIP() << "the sanitizer reserves more address space than the cap"
#elif defined(TOKENSIFT_EMULATED)
#define SKIP_WITHOUT_ADDRESS_CAP() \
  GTEST_SKIP() << "the emulator does not pass an address-space cap on"
#else
// A native build's tests may run under an emulator too, at a level below
// the host's, which TOKENSIFT_TEST_EMULATOR then names (tests/run.h).
#define SKIP_WITHOUT_ADDRESS_CAP()                                        \
  if (std::getenv("TOKENSIFT_TEST_EMULATOR") != nullptr) {                \
    GTEST_SKIP() << "the emulator does not pass an address-space cap on"; \
  }                                                                       \
  static_cast<void>(0)
#endif

#endif  // COMMON_TEST_SUPPORT_H_
