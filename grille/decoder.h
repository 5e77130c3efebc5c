// The decoding of grille: the text bytes that show through the card.
//
// WriteDecoded is the PuzzleAction of grille. RunGrille is the whole work of
// grille in the shape of FilterWork: the puzzle loop of grille/puzzles.h with
// WriteDecoded for each puzzle, so it returns and reports as ReadPuzzles
// does.
#ifndef GRILLE_DECODER_H_
#define GRILLE_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/reader.h"
#include "common/simd.h"
#include "common/writer.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

// Writes, in reading order, each text byte whose paired mask cell is a hole
// (the byte 'O'), with the card in its four positions: as it lies, mirrored
// left to right, turned by a half turn, mirrored top to bottom. Then '\n'.
// The mask's cells are left overwritten with a map of its holes.
void WriteDecoded(Grid& mask, const Grid& text, Writer& out);

bool RunGrille(Reader& in, Writer& out, std::string* err);

using DecodeFn = void (*)(Grid& mask, const Grid& text, Writer& out);

// The versions WriteDecoded picks from, and those of grille's PuzzleRun,
// declared so that tests can check each.
namespace decoder_internal {
void DecodeScalar(Grid& mask, const Grid& text, Writer& out);
size_t TakeSmallPuzzlesScalar(std::string_view block, Writer& out,
                              int64_t* puzzles);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
void DecodeSse2(Grid& mask, const Grid& text, Writer& out);
void DecodeSsse3(Grid& mask, const Grid& text, Writer& out);
size_t TakeSmallPuzzlesSse2(std::string_view block, Writer& out,
                            int64_t* puzzles);
size_t TakeSmallPuzzlesSsse3(std::string_view block, Writer& out,
                             int64_t* puzzles);
#endif
}  // namespace decoder_internal

inline constexpr Version<DecodeFn> kDecodeVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3, decoder_internal::DecodeSsse3},
    {"sse2", Isa::kSse2, decoder_internal::DecodeSse2},
#endif
    {"scalar", Isa::kScalar, decoder_internal::DecodeScalar},
};

inline constexpr Version<PuzzleRun> kTakeSmallPuzzlesVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3, decoder_internal::TakeSmallPuzzlesSsse3},
    {"sse2", Isa::kSse2, decoder_internal::TakeSmallPuzzlesSse2},
#endif
    {"scalar", Isa::kScalar, decoder_internal::TakeSmallPuzzlesScalar},
};

#endif  // GRILLE_DECODER_H_
