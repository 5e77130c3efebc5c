// The plain iostream checker that `unique` is measured against: default
// streams (synchronised with stdio, input tied to output), `cin >>` for every
// token, and a sorted copy of the range for every query. The copy carries
// each word's position so that a range with a repeat can be answered with the
// word `unique` names: the first word, left to right, that equals an earlier
// word of the range. That costs one extra comparison of positions per
// neighbour pair and no extra pass. Input is assumed valid.
#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main() {
  long long n, m;
  while (std::cin >> n >> m && !(n == 0 && m == 0)) {
    std::vector<std::string> words(n);
    for (std::string& word : words) std::cin >> word;
    for (long long q = 0; q < m; ++q) {
      long long a, b;
      std::cin >> a >> b;
      std::vector<std::pair<std::string, long long>> copy;
      copy.reserve(b - a + 1);
      for (long long j = a; j <= b; ++j) {
        copy.emplace_back(words[j], j);
        std::cout << words[j] << ' ';
      }
      std::sort(copy.begin(), copy.end());
      long long repeat = -1;
      for (size_t k = 1; k < copy.size(); ++k) {
        if (copy[k].first == copy[k - 1].first &&
            (repeat < 0 || copy[k].second < repeat)) {
          repeat = copy[k].second;
        }
      }
      if (repeat < 0) {
        std::cout << "OK\n";
      } else {
        std::cout << words[repeat] << '\n';
      }
    }
    std::cout << '\n';
  }
  return 0;
}
