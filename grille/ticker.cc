#include "grille/ticker.h"

#include "common/writer.h"
#include "grille/decoder.h"

namespace {

// About 128 KiB of whole lines: big enough that the cost of a write(2) is
// spread over many lines, small enough to stay in cache.
constexpr size_t kLinesPerWrite = (size_t{1} << 17) / kMarkerLine.size();

}  // namespace

void Tick(int fd, std::string* err) {
  std::string block;
  block.reserve(kLinesPerWrite * kMarkerLine.size());
  for (size_t i = 0; i < kLinesPerWrite; ++i) block += kMarkerLine;
  while (WriteAll(fd, block.data(), block.size(), err)) {
  }
}
