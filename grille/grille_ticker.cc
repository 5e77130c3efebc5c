#include "grille/grille_ticker.h"

#include "common/writer.h"
#include "grille/marker.h"

namespace {

// Whole lines filling just under 8 KiB, the size common readers such as head
// read at a time. Measured through a pipe into `head -c`, writes of 128 KiB
// ran at half the speed of these: the writer fills the pipe and sleeps, then
// wakes for each small read.
constexpr size_t kLinesPerWrite = 8192 / kMarkerLine.size();

}  // namespace

void Tick(int fd, std::string* err) {
  std::string block;
  block.reserve(kLinesPerWrite * kMarkerLine.size());
  for (size_t i = 0; i < kLinesPerWrite; ++i) block += kMarkerLine;
  while (WriteAll(fd, block.data(), block.size(), err)) {
  }
}
