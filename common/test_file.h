// InputFile: a temporary file holding given bytes, for unit tests that feed a
// Reader through read(2), in blocks as small as a test likes. The file is
// open for reading from its start and is removed when the object goes away.
#ifndef COMMON_TEST_FILE_H_
#define COMMON_TEST_FILE_H_

#include <unistd.h>

#include <cstdio>
#include <string>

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

#endif  // COMMON_TEST_FILE_H_
