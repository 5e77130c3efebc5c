// Buffer: a growable block of raw storage for the arrays of one test case
// or puzzle.
//
// A test case's words and index, and a puzzle's grids, grow with what is
// read, never with what a header or side claims. Where the system has
// mremap(2), a large block is a mapping of its own that grows by moving page
// tables rather than bytes, so a block that grows to gigabytes never holds a
// second copy of itself. Elsewhere, and for small blocks, realloc(3) serves.
//
// A mapping takes the system's plain pages, not huge ones. Huge pages save
// page faults, but in a virtual machine whose host takes freed memory back,
// a fresh huge page costs the host's faults when it is first touched: a run
// after a pause then took three times as long as a run right after another,
// and twice as long as on plain pages, which took the same time either way.
//
// A Buffer keeps its storage until Trim or its end: unique trims between
// test cases, so that many tiny test cases reuse one allocation while a
// large one is released as soon as its test case ends; grille keeps a
// puzzle's storage for the next. Nothing of the contents passes on: a caller
// treats the storage as uninitialised after Trim.
//
// Grow reports failure (memory exhausted) by returning false and leaves the
// contents and capacity as they were.
#ifndef COMMON_BUFFER_H_
#define COMMON_BUFFER_H_

#include <cstddef>

class Buffer {
 public:
  // Storage up to this size is kept from one test case to the next.
  static constexpr size_t kReserve = size_t{64} << 10;
  // From this size on a block is a mapping of its own, where the system has
  // mremap(2); below it, malloc serves.
  static constexpr size_t kMapFrom = size_t{1} << 20;

  Buffer() = default;
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void* data() const { return data_; }
  size_t capacity() const { return capacity_; }

  // Makes the capacity at least `needed` bytes, doubling it where that stays
  // within `limit` (>= needed), so that growth by small steps costs
  // amortised constant time per byte.
  bool Grow(size_t needed, size_t limit) {
    return needed <= capacity_ || GrowTo(needed, limit);
  }

  // Makes the first `size` bytes zero, which may cost nothing for a block
  // fresh from the system. The contents beyond are undefined.
  bool Zero(size_t size);

  // Frees the storage unless it is at most kReserve bytes.
  void Trim() {
    if (capacity_ > kReserve) Release();
  }

 private:
  bool GrowTo(size_t needed, size_t limit);
  // Makes the capacity `size` bytes (> capacity), or a mapping's whole
  // pages beyond it, keeping the contents.
  bool EnlargeTo(size_t size);
  void Release();

  void* data_ = nullptr;
  size_t capacity_ = 0;
  bool mapped_ = false;  // From mmap(2), else from malloc(3).
};

#endif  // COMMON_BUFFER_H_
