/*
 * Keeps one block in one of two forms, malloc's or a mapping, with mapped_ recording which call
 * must free or move it. Growth picks a size in GrowTo and moves the bytes in EnlargeTo; zeroing a
 * larger size drops the old block first, so a failure there leaves the buffer empty.
 */
#include "common/buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(TOKENSIFT_HAVE_MREMAP)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(TOKENSIFT_HAVE_MREMAP)
// Returns 0 when rounding up could overflow; with 4096-byte pages, 1048577 becomes 1052672.
size_t RoundToPages(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size > SIZE_MAX - page ? 0 : (size + page - 1) / page * page;
}

void* Map(size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return data == MAP_FAILED ? nullptr : data;
}
#endif

}  // namespace

Buffer::~Buffer() { Release(); }

void Buffer::Release() {
#if defined(TOKENSIFT_HAVE_MREMAP)
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
#else
  std::free(data_);
#endif
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

bool Buffer::EnlargeTo(size_t size) {
#if defined(TOKENSIFT_HAVE_MREMAP)
  if (size >= kMapFrom) {
    size = RoundToPages(size);
    if (size == 0) return false;
    void* moved;
    if (mapped_) {
      moved = mremap(data_, capacity_, size, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
    } else {
      moved = Map(size);
      if (moved == nullptr) return false;
      // The whole capacity is copied, as the buffer does not know how much of it is in use.
      if (capacity_ > 0) std::memcpy(moved, data_, capacity_);
      std::free(data_);
    }
    data_ = moved;
    capacity_ = size;
    mapped_ = true;
    return true;
  }
#endif
  // A mapping never reaches realloc: its capacity is at least kMapFrom, and size is larger still.
  void* moved = std::realloc(data_, size);
  if (moved == nullptr) return false;
  data_ = moved;
  capacity_ = size;
  return true;
}

bool Buffer::GrowTo(size_t needed, size_t limit) {
  // A limit below needed would stop the doubling short and loop forever. From capacity 100 with
  // needed 500 and limit 600, the sizes run 200, 400, 600.
  if (limit < needed) limit = needed;
  size_t grown = capacity_ < 64 ? 64 : capacity_;
  while (grown < needed) grown = grown > limit / 2 ? limit : grown * 2;
  return EnlargeTo(grown);
}

bool Buffer::Zero(size_t size) {
  if (size <= capacity_) {
    std::memset(data_, 0, size);
    return true;
  }
  // Nothing needs keeping, so the block is replaced rather than grown: a
  // fresh mapping, or calloc, hands out pages that are zero already.
  Release();
#if defined(TOKENSIFT_HAVE_MREMAP)
  if (size >= kMapFrom) {
    const size_t rounded = RoundToPages(size);
    data_ = rounded == 0 ? nullptr : Map(rounded);
    if (data_ == nullptr) return false;
    capacity_ = rounded;
    mapped_ = true;
    return true;
  }
#endif
  data_ = std::calloc(size, 1);
  if (data_ == nullptr) return false;
  capacity_ = size;
  return true;
}
