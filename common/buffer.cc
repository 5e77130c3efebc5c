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
size_t RoundToPages(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size > SIZE_MAX - page ? 0 : (size + page - 1) / page * page;
}

void OfferHugePages(void* data, size_t size) {
#if defined(TOKENSIFT_HAVE_MADVISE_HUGEPAGE)
  // Advice only: where huge pages are off the call fails and nothing
  // changes. It covers the whole mapping, which must stay one piece for
  // mremap to move it.
  madvise(data, size, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void* Map(size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  OfferHugePages(data, size);
  return data;
}

// Faults in the pages of data[from, to), both multiples of the page size,
// in one call where the system has MADV_POPULATE_WRITE. Advice only: where
// the call fails, a page faults in when it is first written, as without it.
void Populate(void* data, size_t from, size_t to) {
#if defined(TOKENSIFT_HAVE_MADVISE_POPULATE_WRITE)
  if (to > from) {
    madvise(static_cast<char*>(data) + from, to - from, MADV_POPULATE_WRITE);
  }
#else
  (void)data;
  (void)from;
  (void)to;
#endif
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
  ready_ = 0;
  populated_ = 0;
  mapped_ = false;
}

bool Buffer::Resize(size_t size) {
#if defined(TOKENSIFT_HAVE_MREMAP)
  if (size >= kMapFrom) {
    size = RoundToPages(size);
    if (size == 0) return false;
    void* moved;
    if (mapped_) {
      moved = mremap(data_, capacity_, size, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return false;
      OfferHugePages(moved, size);
    } else {
      moved = Map(size);
      if (moved == nullptr) return false;
      if (capacity_ > 0) std::memcpy(moved, data_, capacity_);
      std::free(data_);
      // The copy has faulted in the pages it wrote.
      populated_ = RoundToPages(capacity_);
    }
    data_ = moved;
    capacity_ = size;
    mapped_ = true;
    return true;
  }
#endif
  void* moved = std::realloc(data_, size);
  if (moved == nullptr) return false;
  data_ = moved;
  capacity_ = size;
  return true;
}

bool Buffer::GrowTo(size_t needed, size_t limit) {
  if (needed > capacity_) {
    if (limit < needed) limit = needed;
    size_t grown = capacity_ < 64 ? 64 : capacity_;
    while (grown < needed) grown = grown > limit / 2 ? limit : grown * 2;
    if (!Resize(grown)) return false;
  }
  ready_ = capacity_;
#if defined(TOKENSIFT_HAVE_MREMAP)
  if (mapped_) {
    // Up to the end of the huge page that the bytes asked for reach, which
    // the first write there would fault in whole anyway.
    const size_t steps =
        needed / kPopulateStep + (needed % kPopulateStep != 0 ? 1 : 0);
    const size_t to =
        steps > capacity_ / kPopulateStep ? capacity_ : steps * kPopulateStep;
    if (to > populated_) {
      Populate(data_, populated_, to);
      populated_ = to;
    }
    ready_ = populated_;
  }
#endif
  return true;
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
    // A zeroed block is one whose every part will be used.
    Populate(data_, 0, rounded);
    populated_ = ready_ = rounded;
    return true;
  }
#endif
  data_ = std::calloc(size, 1);
  if (data_ == nullptr) return false;
  capacity_ = ready_ = size;
  return true;
}
