// A whole run of unique on arbitrary bytes, checked against a plain reading
// of the same format that answers each query by looking at its words one by
// one, against itself with the separators swapped, and against runs whose
// hash was degraded so that the index is built by its fallbacks, or by the
// partitions of long lists with tags that different words share, or with
// one tag for all, which links every word to the next. Every
// version of taking queries and of scanning words is checked against the
// scalar one on the same bytes, and every version of the small-case path
// against the general path, its twin, on the same bytes with blanks after
// them, so that the path looks at all of them.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "unique/queries.h"
#include "unique/small_cases.h"
#include "unique/unique.h"
#include "unique/unique_seam.h"
#include "unique/word_list.h"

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
  // With 64-bit offsets too: every list of the run outgrows a limit this
  // low before its first word.
  options.narrow_limit =
      kSeam == IndexSeam::kCollidingHomes ? 64 : WordList::kNarrowLimit;
  return RunUniqueWith(in, out, err, options);
}

// Every version of taking queries takes what the scalar one takes from the
// bytes after the first, which sets the number of words.
void CheckTakeQueries(std::string_view data) {
  if (data.empty()) return;
  const uint64_t n = uint64_t{static_cast<unsigned char>(data[0])} * 40009;
  data.remove_prefix(1);
  const auto versions = Runnable(kTakeQueriesVersions);
  for (size_t most : {1, 7, 64}) {
    Range expected[64 + kTakeQueriesSlack], got[64 + kTakeQueriesSlack];
    size_t expected_used = 0;
    const size_t taken =
        versions.back().fn(data, n, most, expected, &expected_used);
    for (const auto& version : versions) {
      size_t used = 0;
      Check(version.fn(data, n, most, got, &used) == taken &&
                used == expected_used,
            "a version took other queries");
      for (size_t k = 0; k < taken; ++k) {
        Check(got[k].first == expected[k].first &&
                  got[k].last == expected[k].last,
              "a version read other ranges");
      }
    }
  }
}

// Every version of the word scan consumes, copies and begins what the
// scalar one does on the same bytes, from either starting state and for
// several limits on the words begun, one of them half the words the bytes
// hold, so that a limit may fall inside a block, into room of exactly the
// size the scan may use.
template <typename Index>
void CheckScanWords(std::string_view data) {
  const auto versions = Runnable(ScanWordsVersions<Index>());
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const size_t most_begun = data.size() / 2 + 1;
  const size_t half = Tokens(data).size() / 2;
  for (bool open : {false, true}) {
    for (size_t wanted : {size_t{0}, size_t{1}, size_t{7}, half, most_begun}) {
      const size_t room = wanted < most_begun ? wanted : most_begun;
      std::vector<char> expected_out(data.size() + 16);
      std::vector<Entry<Index>> expected_starts(room);
      bool expected_open = open;
      const WordScan expected =
          versions.back().fn(s, data.size(), expected_out.data(), 7,
                             expected_starts.data(), wanted, &expected_open);
      for (const auto& version : versions) {
        std::vector<char> out(data.size() + 16);
        std::vector<Entry<Index>> starts(room);
        bool in_word = open;
        const WordScan got = version.fn(s, data.size(), out.data(), 7,
                                        starts.data(), wanted, &in_word);
        Check(got.used == expected.used && got.written == expected.written &&
                  got.begun == expected.begun && in_word == expected_open,
              "a version of the word scan took other bytes");
        Check(std::equal(out.begin(), out.begin() + got.written,
                         expected_out.begin()),
              "a version of the word scan copied other bytes");
        for (size_t k = 0; k < got.begun; ++k) {
          Check(starts[k].start == expected_starts[k].start,
                "a version of the word scan began words elsewhere");
        }
      }
    }
  }
}

InProcessRun RunWithOptions(const UniqueOptions& options,
                            std::string_view data) {
  InProcessRun run;
  Writer out(&run.out);
  Reader in(data, &out);
  run.ok = RunUniqueWith(in, out, &run.err, options);
  Check(out.Flush(), "a write to memory failed");
  return run;
}

void CheckSmallCases(std::string_view data) {
  const std::string padded =
      std::string(data) + std::string(2 * kSmallSlack + 64, ' ');
  UniqueOptions general;
  general.small_cases = nullptr;
  const InProcessRun expected = RunWithOptions(general, padded);
  for (const auto& version : Runnable(kTakeSmallCasesVersions)) {
    UniqueOptions small;
    small.small_cases = version.fn;
    const InProcessRun got = RunWithOptions(small, padded);
    Check(got.ok == expected.ok && got.out == expected.out &&
              got.err == expected.err,
          "a version of the small-case path changed the run");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  // One input in four is also read through a pipe in small blocks; reading
  // is slow that way, and the fuzzer's time is better spent on new inputs.
  const size_t pipe_block = size == 0       ? 1
                            : size % 4 == 0 ? 1 + bytes[size - 1] % 16
                                            : 0;
  const InProcessRun run = CheckAgainst(RunUnique, Reference, data, pipe_block);
  CheckTakeQueries(data);
  CheckSmallCases(data);
  CheckScanWords<uint32_t>(data);
  CheckScanWords<uint64_t>(data);
  for (FilterWork degraded :
       {RunWithSeam<IndexSeam::kConstantHash>,
        RunWithSeam<IndexSeam::kCollidingHomes>,
        RunWithSeam<IndexSeam::kPartitioned | IndexSeam::kShortTags>,
        RunWithSeam<IndexSeam::kPartitioned | IndexSeam::kConstantHash>}) {
    InProcessRun other = RunInProcess(degraded, data);
    Check(other.ok == run.ok && other.out == run.out && other.err == run.err,
          "a degraded hash changed the run");
  }
  return 0;
}
