#include "unique/queries.h"

#include "common/digits.h"
#include "common/whitespace.h"

namespace {

// Stores the query (a, b) if it is the empty range or lies within the n
// words, and says whether it did.
inline bool Keep(uint64_t a, uint64_t b, uint64_t n, Range* range) {
  if (b + 1 == a) {
    *range = {0, 0, true};
    return true;
  }
  if (a <= b && b < n) {
    *range = {a, b, false};
    return true;
  }
  return false;
}

}  // namespace

size_t TakeQueries(std::string_view bytes, uint64_t n, size_t most,
                   Range* ranges, size_t* used, int64_t* lines) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  size_t taken = 0;
  int64_t feeds = 0;
  // Reads one integer after its whitespace; ShortDigits needs eight bytes,
  // and the token must end at whitespace inside them.
  const auto next = [end](const char** at, int64_t* lines_at, uint64_t* value) {
    const char* q = *at;
    while (q < end && IsSpace(*q)) *lines_at += *q++ == '\n';
    if (end - q < 8) return false;
    const size_t digits = ShortDigits(q, value);
    if (digits == 0 || digits == 8 || !IsSpace(q[digits])) return false;
    *at = q + digits;
    return true;
  };
  while (taken < most) {
    const char* q = p;
    int64_t query_feeds = 0;
    uint64_t a = 0, b = 0;
    if (!next(&q, &query_feeds, &a) || !next(&q, &query_feeds, &b) ||
        !Keep(a, b, n, &ranges[taken])) {
      break;
    }
    ++taken;
    p = q;
    feeds += query_feeds;
  }
  *used = static_cast<size_t>(p - bytes.data());
  *lines = feeds;
  return taken;
}
