// unique with every word given the same hash, for the end-to-end tables:
// any list of two distinct words or more is then indexed by sorting, and
// must give exactly what the program gives, messages included.
#include <string>

#include "common/filter.h"
#include "unique/unique_seam.h"

namespace {

bool RunWithConstantHash(Reader& in, Writer& out, std::string* err) {
  UniqueOptions options;
  options.seam = IndexSeam::kConstantHash;
  return RunUniqueWith(in, out, err, options);
}

}  // namespace

int main() { return RunFilter("unique", RunWithConstantHash) ? 0 : 1; }
