/*
 * Runs a program's work between standard input and output, then settles both streams and reports
 * failure.
 */
#include "common/filter.h"

#include <unistd.h>

bool RunFilter(const char* program, FilterWork work) {
  // Pipes that hold two output buffers and two input blocks.
  GrowPipe(STDOUT_FILENO, 2 * static_cast<int>(Writer::kDefaultCapacity));
  GrowPipe(STDIN_FILENO, 2 * static_cast<int>(Reader::kDefaultBlockSize));
  Writer out(STDOUT_FILENO);
  // Refill writes pending output through this pointer, so `out` must outlive `in`.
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
