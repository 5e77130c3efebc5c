#include "common/filter.h"

#include <unistd.h>

bool RunFilter(const char* program, FilterWork work) {
  Writer out(STDOUT_FILENO);
  Reader in(STDIN_FILENO, &out);
  std::string err;
  bool ok = work(in, out, &err);
  if (!out.Flush()) {
    err = out.error();
    ok = false;
  }
  if (!ok) Complain(program, err);
  return ok;
}

void Complain(const char* program, const std::string& message) {
  std::string line = std::string(program) + ": " + message + "\n";
  std::string ignored;
  WriteAll(STDERR_FILENO, line.data(), line.size(), &ignored);
}
