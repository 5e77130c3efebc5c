#include "unique/word_list.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/space_bits.h"
#include "common/whitespace.h"

namespace {

// Copies the bytes of the word at s[*i] to out[*k], up to the next
// whitespace or the end of the bytes, advancing both.
inline void CopyWordScalar(const unsigned char* s, size_t size, char* out,
                           size_t* i, size_t* k) {
  while (*i < size && !IsSpace(s[*i]))
    out[(*k)++] = static_cast<char>(s[(*i)++]);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// The same, 16 bytes at a time, finding the whitespace that ends the word in
// the same block. A store may reach 16 bytes past the bytes written, which
// stays within the room promised: no more is written than consumed.
inline void CopyWordSse2(const unsigned char* s, size_t size, char* out,
                         size_t* i, size_t* k) {
  while (size - *i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + *i));
    const unsigned spaces = SpaceBitsSse2(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + *k), v);
    if (spaces != 0) {
      const unsigned length = static_cast<unsigned>(__builtin_ctz(spaces));
      *i += length;
      *k += length;
      return;
    }
    *i += 16;
    *k += 16;
  }
  CopyWordScalar(s, size, out, i, k);
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// The same with Advanced SIMD, where four bits a byte find the whitespace.
inline void CopyWordNeon(const unsigned char* s, size_t size, char* out,
                         size_t* i, size_t* k) {
  while (size - *i >= 16) {
    const uint8x16_t v = vld1q_u8(s + *i);
    const uint64_t spaces = MaskNibblesNeon(SpaceMaskNeon(v));
    vst1q_u8(reinterpret_cast<uint8_t*>(out + *k), v);
    if (spaces != 0) {
      const size_t length = static_cast<size_t>(__builtin_ctzll(spaces)) / 4;
      *i += length;
      *k += length;
      return;
    }
    *i += 16;
    *k += 16;
  }
  CopyWordScalar(s, size, out, i, k);
}
#endif

// A scan tries blocks only while more words than this are left, and at
// least this many bytes: the longest block of the level's chain, 32 bytes on
// x86-64 (Avx2's, which Sse2 keeps too) and 64 with Advanced SIMD.
template <Isa kIsa>
constexpr size_t kMostBlock = 32;
#if defined(TOKENSIFT_HAVE_NEON)
template <>
constexpr size_t kMostBlock<Isa::kNeon> = 64;
#endif

// Where a scan stands: bytes consumed and written, words begun, and
// whether a word is open.
struct ScanState {
  size_t i;
  size_t k;
  size_t begun;
  bool inside;
};

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// Takes whole blocks of kBlock bytes while every whitespace byte in them
// follows a byte of a word, which is how words are written nearly always:
// such a block is copied as it stands and then each whitespace byte made a
// blank, and each byte after one begins a word, as the scan a byte at a
// time would have it. A block with two whitespace bytes in a row, or with
// one first while no word is open, is left to that scan, and so is every
// block once fewer words are wanted than a block may begin, so that the
// scan ends where the plain one does. The store never passes the bytes
// consumed.
template <typename Index, size_t kBlock, typename Bits>
__attribute__((always_inline)) inline void TakeBlocks(
    const unsigned char* s, size_t size, char* out, Index base,
    Entry<Index>* starts, size_t wanted, ScanState* state, Bits bits) {
  size_t i = state->i, k = state->k, begun = state->begun;
  bool inside = state->inside;
  while (size - i >= kBlock && wanted - begun > kBlock) {
    const uint64_t spaces = bits(s + i, out + k);
    if ((spaces & ((spaces << 1) | (inside ? 0 : 1))) != 0) break;
    if (!inside) starts[begun++].start = static_cast<Index>(base + k);
    for (uint64_t rest = spaces; rest != 0; rest &= rest - 1) {
      const size_t at = static_cast<size_t>(__builtin_ctzll(rest));
      out[k + at] = ' ';
      if (at + 1 < kBlock) {
        starts[begun++].start = static_cast<Index>(base + k + at + 1);
      }
    }
    inside = (spaces >> (kBlock - 1)) == 0;
    i += kBlock;
    k += kBlock;
  }
  *state = {i, k, begun, inside};
}

// TakeBlocks for blocks of 16 and 32 bytes: `bits` copies the block at
// `from` to `to` and gives its whitespace bits.
template <typename Index>
void TakeBlocksSse2(const unsigned char* s, size_t size, char* out, Index base,
                    Entry<Index>* starts, size_t wanted, ScanState* state) {
  TakeBlocks<Index, 16>(s, size, out, base, starts, wanted, state,
                        [](const unsigned char* from, char* to) {
                          const __m128i v = _mm_loadu_si128(
                              reinterpret_cast<const __m128i*>(from));
                          _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
                          return uint64_t{SpaceBitsSse2(v)};
                        });
}

template <typename Index>
TOKENSIFT_TARGET(kAvx2)
void TakeBlocksAvx2(const unsigned char* s, size_t size, char* out, Index base,
                    Entry<Index>* starts, size_t wanted, ScanState* state) {
  TakeBlocks<Index, 32>(
      s, size, out, base, starts, wanted, state,
      [](const unsigned char* from, char* to) TOKENSIFT_TARGET(kAvx2) {
        const __m256i v =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
        return uint64_t{SpaceBitsAvx2(v)};
      });
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// TakeBlocks with Advanced SIMD, on blocks of 64 bytes loaded four bytes
// apart (vld4q_u8), which give their whitespace bits in one narrowing, and
// are stored back in order with every whitespace byte made a blank in the
// same step. The words begun are the one at the block's first byte when no
// word is open, and those after each whitespace byte but the last byte's,
// which the bits shifted up by one place tell at once.
template <typename Index>
void TakeBlocksNeon(const unsigned char* s, size_t size, char* out, Index base,
                    Entry<Index>* starts, size_t wanted, ScanState* state) {
  constexpr size_t kBlock = 64;
  size_t i = state->i, k = state->k, begun = state->begun;
  bool inside = state->inside;
  const uint8x16_t blank = vdupq_n_u8(' ');
  while (size - i >= kBlock && wanted - begun > kBlock) {
    uint8x16x4_t bytes = vld4q_u8(s + i);
    uint8x16x4_t masks;
    for (size_t j = 0; j < 4; ++j) masks.val[j] = SpaceMaskNeon(bytes.val[j]);
    const uint64_t spaces = MaskBitsNeon(masks);
    const uint64_t opens = inside ? 0 : 1;
    if ((spaces & ((spaces << 1) | opens)) != 0) break;
    for (size_t j = 0; j < 4; ++j) {
      bytes.val[j] = vbslq_u8(masks.val[j], blank, bytes.val[j]);
    }
    vst4q_u8(reinterpret_cast<uint8_t*>(out + k), bytes);
    const Index at = static_cast<Index>(base + k);
    for (uint64_t rest = spaces << 1 | opens; rest != 0; rest &= rest - 1) {
      starts[begun++].start = at + static_cast<Index>(__builtin_ctzll(rest));
    }
    inside = (spaces >> (kBlock - 1)) == 0;
    i += kBlock;
    k += kBlock;
  }
  *state = {i, k, begun, inside};
}
#endif

template <typename Index>
void TakeNoBlocks(const unsigned char*, size_t, char*, Index, Entry<Index>*,
                  size_t, ScanState*) {}

using CopyWordFn = void (*)(const unsigned char*, size_t, char*, size_t*,
                            size_t*);
template <typename Index>
using TakeBlocksFn = void (*)(const unsigned char*, size_t, char*, Index,
                              Entry<Index>*, size_t, ScanState*);

// What each version takes by blocks, whether it takes any, and how it copies
// a word's bytes; the rest of the scan is the same in all.
template <Isa kIsa>
constexpr CopyWordFn kCopyWord = CopyWordScalar;
template <typename Index, Isa kIsa>
constexpr TakeBlocksFn<Index> kTakeBlocks = TakeNoBlocks<Index>;
template <Isa kIsa>
constexpr bool kTakesBlocks = false;
#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
constexpr bool kTakesBlocks<Isa::kSse2> = true;
template <>
constexpr bool kTakesBlocks<Isa::kAvx2> = true;
template <>
constexpr CopyWordFn kCopyWord<Isa::kSse2> = CopyWordSse2;
template <>
constexpr CopyWordFn kCopyWord<Isa::kAvx2> = CopyWordSse2;
template <typename Index>
constexpr TakeBlocksFn<Index> kTakeBlocks<Index, Isa::kSse2> =
    TakeBlocksSse2<Index>;
template <typename Index>
constexpr TakeBlocksFn<Index> kTakeBlocks<Index, Isa::kAvx2> =
    TakeBlocksAvx2<Index>;
#endif
#if defined(TOKENSIFT_HAVE_NEON)
template <>
constexpr bool kTakesBlocks<Isa::kNeon> = true;
template <>
constexpr CopyWordFn kCopyWord<Isa::kNeon> = CopyWordNeon;
template <typename Index>
constexpr TakeBlocksFn<Index> kTakeBlocks<Index, Isa::kNeon> =
    TakeBlocksNeon<Index>;
#endif

// The scan, a word at a time where blocks are not taken. Only a scan that
// may begin more words than a block can tries blocks at all, so that the
// scans of a few words, in a list of a few, pay nothing for them.
template <typename Index, Isa kIsa, bool kBlocks>
__attribute__((always_inline)) inline WordScan Scan(
    const unsigned char* s, size_t size, char* out, Index base,
    Entry<Index>* starts, size_t wanted, bool* in_word) {
  size_t i = 0, k = 0, begun = 0;
  bool inside = *in_word;
  for (;;) {
    if (kBlocks && wanted - begun > kMostBlock<kIsa> &&
        size - i >= kMostBlock<kIsa>) {
      ScanState state{i, k, begun, inside};
      kTakeBlocks<Index, kIsa>(s, size, out, base, starts, wanted, &state);
      i = state.i;
      k = state.k;
      begun = state.begun;
      inside = state.inside;
    }
    if (inside) {
      kCopyWord<kIsa>(s, size, out, &i, &k);
      if (i == size) break;
      ++i;
      out[k++] = ' ';
      inside = false;
    }
    if (begun == wanted) break;
    while (i < size && IsSpace(s[i])) ++i;
    if (i == size) break;
    starts[begun++].start = static_cast<Index>(base + k);
    inside = true;
  }
  *in_word = inside;
  return {i, k, begun};
}

// Out of line, so that the scans of a few words keep to the registers of
// the plain loop.
template <typename Index, Isa kIsa>
__attribute__((noinline)) WordScan ScanByBlocks(const unsigned char* s,
                                                size_t size, char* out,
                                                Index base,
                                                Entry<Index>* starts,
                                                size_t wanted, bool* in_word) {
  return Scan<Index, kIsa, true>(s, size, out, base, starts, wanted, in_word);
}

// The scan for each level: blocks are taken only where a scan may begin
// more words than a block holds.
template <typename Index>
struct ScanWordsAt {
  template <Isa kIsa>
  __attribute__((always_inline)) static WordScan Run(
      const unsigned char* s, size_t size, char* out, Index base,
      Entry<Index>* starts, size_t wanted, bool* in_word) {
    if (kTakesBlocks<kIsa> && wanted > kMostBlock<kIsa>) {
      return ScanByBlocks<Index, kIsa>(s, size, out, base, starts, wanted,
                                       in_word);
    }
    return Scan<Index, kIsa, false>(s, size, out, base, starts, wanted,
                                    in_word);
  }
};

template <typename Index>
constexpr auto kScanWordsRows =
    MakeVersions<ScanWordsFn<Index>, ScanWordsAt<Index>, Isa::kAvx2, Isa::kSse2,
                 Isa::kNeon, Isa::kScalar>();

}  // namespace

template <typename Index>
VersionList<ScanWordsFn<Index>> ScanWordsVersions() {
  return ListOf(kScanWordsRows<Index>);
}
template VersionList<ScanWordsFn<uint32_t>> ScanWordsVersions<uint32_t>();
template VersionList<ScanWordsFn<uint64_t>> ScanWordsVersions<uint64_t>();

namespace {

constexpr size_t kFirstWindow = size_t{4} << 10;

// The size in bytes of `count` entries, or the largest size when that does
// not fit: a limit for growth that a false header cannot make wrap.
template <typename Index>
size_t EntryBytes(uint64_t count) {
  constexpr uint64_t kMost = SIZE_MAX / sizeof(Entry<Index>);
  return count < kMost ? static_cast<size_t>(count) * sizeof(Entry<Index>)
                       : SIZE_MAX;
}

}  // namespace

// The list starts narrow whatever n claims, and is widened in place the
// first time the words read so far, with the room their next scan takes,
// would reach the narrow limit.
WordList::ReadStatus WordList::Read(Reader& in, uint64_t n) {
  bool widen = false;
  const ReadStatus status = ReadAs<uint32_t>(in, n, &widen);
  if (!widen) return status;
  if (!Widen()) return ReadStatus::kOutOfMemory;
  return ReadAs<uint64_t>(in, n, &widen);
}

template <typename Index>
WordList::ReadStatus WordList::ReadAs(Reader& in, uint64_t n, bool* widen) {
  constexpr bool kNarrow = sizeof(Index) < sizeof(uint64_t);
  while (count_ < n || in_word_) {
    std::string_view view = in.Peek();
    // A scan may take no more than the list holds already, or a few pages,
    // so that the room kept for it grows with the list rather than with the
    // input block: a list of one word must fit the storage kept between
    // test cases.
    const size_t window = size_ > kFirstWindow ? size_ : kFirstWindow;
    if (view.size() > window) view = view.substr(0, window);
    if (view.empty()) {
      if (!in_word_ || in.failed()) return ReadStatus::kInputEnded;
      // The end of the input ends the last word; the room kept after every
      // scan holds its blank.
      static_cast<char*>(bytes_.data())[size_++] = ' ';
      in_word_ = false;
      continue;
    }
    // A scan writes no more bytes than it consumes, plus one block of
    // slack; the blank that may follow at the end of the input and the
    // tail of blanks fit in that slack and kTail.
    const size_t room = view.size() + 16;
    if (kNarrow && Outgrows(size_ + room + kTail)) {
      *widen = true;
      return ReadStatus::kDone;
    }
    // A block of b bytes begins at most b / 2 + 1 words.
    const uint64_t most = view.size() / 2 + 1;
    const size_t begin = n - count_ < most ? n - count_ : most;
    if (!bytes_.Grow(size_ + room + kTail, SIZE_MAX) ||
        !entries_.Grow(EntryBytes<Index>(count_ + begin + 1),
                       EntryBytes<Index>(n + 1))) {
      return ReadStatus::kOutOfMemory;
    }
    static const ScanWordsFn<Index> scan_words =
        Pick(ScanWordsVersions<Index>());
    const WordScan scan = scan_words(
        reinterpret_cast<const unsigned char*>(view.data()), view.size(),
        static_cast<char*>(bytes_.data()) + size_, static_cast<Index>(size_),
        Entries<Index>() + count_, begin, &in_word_);
    in.Consume(scan.used);
    size_ += scan.written;
    count_ += scan.begun;
  }
  if (kNarrow && Outgrows(size_ + kTail)) {
    *widen = true;
    return ReadStatus::kDone;
  }
  if (!bytes_.Grow(size_ + kTail, SIZE_MAX) ||
      !entries_.Grow(EntryBytes<Index>(count_ + 1), SIZE_MAX)) {
    return ReadStatus::kOutOfMemory;
  }
  Entries<Index>()[count_].start = static_cast<Index>(size_);
  std::memset(static_cast<char*>(bytes_.data()) + size_, ' ', kTail);
  return ReadStatus::kDone;
}

// Entry i of 64 bits covers the bytes of entries 2i and 2i + 1 of 32 bits,
// which the walk from the end has converted before it reaches i.
bool WordList::Widen() {
  if (!entries_.Grow(EntryBytes<uint64_t>(count_ + 1), SIZE_MAX)) return false;
  const Entry<uint32_t>* narrow = Entries<uint32_t>();
  Entry<uint64_t>* wide = Entries<uint64_t>();
  for (size_t i = count_; i-- > 0;) {
    const uint64_t start = narrow[i].start;
    wide[i] = {start, 0};
  }
  wide_ = true;
  return true;
}

void WordList::Clear() {
  size_ = 0;
  count_ = 0;
  in_word_ = false;
  wide_ = false;
  bytes_.Trim();
  entries_.Trim();
}
