// RunFilter: the wiring every reading program's main shares.
//
// It ties a Reader on standard input to a Writer on standard output, runs
// `work`, and flushes what is pending. After a run that read its input to
// the end marker, a seekable standard input is left just past the marker. On
// failure (an error from `work`, or a write that failed at any point) it writes
// one line "<program>: <error>" to standard error after the output written so
// far, and returns false. A write error takes precedence: it is what stopped
// the run.
#ifndef COMMON_FILTER_H_
#define COMMON_FILTER_H_

#include <string>

#include "common/reader.h"
#include "common/writer.h"

// The shape of a program's work: reads `in` to its end marker, writes to
// `out`, and returns false with a message in `*err` on bad input. It never
// exits the process and leaves flushing to its caller.
using FilterWork = bool (*)(Reader& in, Writer& out, std::string* err);

bool RunFilter(const char* program, FilterWork work);

#endif  // COMMON_FILTER_H_
