// A whole run of unique on arbitrary bytes, checked against a plain reading
// of the same format that answers each query by looking at its words one by
// one, against itself with the separators swapped, and against runs whose
// hash was degraded so that the index is built by its fallbacks. The wide
// way of taking queries is checked against the portable one on the same
// bytes.
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "unique/queries.h"
#include "unique/unique.h"

namespace {

InProcessRun Reference(std::string_view data) {
  std::vector<std::string_view> tokens = Tokens(data);
  size_t t = 0;
  auto next_int = [&](int64_t* v) {
    return t < tokens.size() && ParseInt(tokens[t++], v);
  };
  InProcessRun run{false, "", ""};
  for (;;) {
    int64_t n, m;
    if (!next_int(&n) || !next_int(&m)) return run;
    if (n == 0 && m == 0) break;
    if (n < 0 || static_cast<uint64_t>(n) > tokens.size() - t) return run;
    std::vector<std::string_view> words(tokens.begin() + t,
                                        tokens.begin() + t + n);
    t += n;
    for (int64_t q = 0; q < m; ++q) {
      int64_t a, b;
      if (!next_int(&a) || !next_int(&b)) return run;
      bool empty = a != INT64_MIN && b == a - 1;
      if (!empty && !(a >= 0 && a <= b && b < n)) return run;
      std::string verdict = "OK";
      std::set<std::string_view> seen;
      for (int64_t j = a; !empty && j <= b; ++j) {
        run.out += std::string(words[j]) + " ";
        if (!seen.insert(words[j]).second && verdict == "OK") {
          verdict = words[j];
        }
      }
      run.out += verdict + "\n";
    }
    run.out += "\n";
  }
  run.ok = true;
  return run;
}

template <IndexSeam kSeam>
bool RunWithSeam(Reader& in, Writer& out, std::string* err) {
  UniqueOptions options;
  options.seam = kSeam;
  // Offsets of 64 bits from the middle of a list, too.
  options.narrow_limit =
      kSeam == IndexSeam::kCollidingHomes ? 64 : UINT32_MAX - 1;
  return RunUniqueWith(in, out, err, options);
}

// Both ways of taking queries take the same from the bytes after the first,
// which sets the number of words.
void CheckTakeQueries([[maybe_unused]] std::string_view data) {
#if defined(TOKENSIFT_HAVE_WIDE_QUERIES)
  if (data.empty() || !queries_internal::CanTakeWide()) return;
  const uint64_t n = uint64_t{static_cast<unsigned char>(data[0])} * 40009;
  data.remove_prefix(1);
  for (size_t most : {1, 7, 64}) {
    Range wide[64], portable[64];
    size_t wide_used = 0, portable_used = 0;
    int64_t wide_lines = 0, portable_lines = 0;
    const size_t taken = queries_internal::TakeQueriesWide(
        data, n, most, wide, &wide_used, &wide_lines);
    Check(taken == queries_internal::TakeQueriesPortable(
                       data, n, most, portable, &portable_used,
                       &portable_lines) &&
              wide_used == portable_used && wide_lines == portable_lines,
          "the wide way took other queries");
    for (size_t k = 0; k < taken; ++k) {
      Check(wide[k].first == portable[k].first &&
                wide[k].last == portable[k].last,
            "the wide way read other ranges");
    }
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  CheckAgainst(RunUnique, Reference, bytes, size);
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  CheckTakeQueries(data);
  InProcessRun run = RunInProcess(RunUnique, data);
  for (FilterWork degraded : {RunWithSeam<IndexSeam::kConstantHash>,
                              RunWithSeam<IndexSeam::kCollidingHomes>}) {
    InProcessRun other = RunInProcess(degraded, data);
    Check(other.ok == run.ok && other.out == run.out && other.err == run.err,
          "a degraded hash changed the run");
  }
  return 0;
}
