#include "grille/grille_ticker.h"

#include "common/writer.h"
#include "grille/marker.h"

namespace {

// Whole lines filling just under 8 KiB, the size common readers such as head
// read at a time. Much larger writes fill the pipe and put the writer to
// sleep, to be woken again for each small read.
constexpr size_t kLinesPerWrite = 8192 / kMarkerLine.size();

}  // namespace

void Tick(int fd, std::string* err) {
  std::string block;
  block.reserve(kLinesPerWrite * kMarkerLine.size());
  for (size_t i = 0; i < kLinesPerWrite; ++i) block += kMarkerLine;
  while (WriteAll(fd, block.data(), block.size(), err)) {
  }
}
