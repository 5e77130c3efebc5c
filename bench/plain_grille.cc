// The plain iostream decoder that `grille` is measured against: default
// streams (synchronised with stdio, input tied to output), `cin >> c` for
// every cell and `cout <<` for every character shown. Input is assumed valid.
#include <iostream>
#include <vector>

int main() {
  long long n;
  while (std::cin >> n && n != 0) {
    const size_t side = n;
    std::vector<char> mask(side * side), text(side * side);
    for (char& c : mask) std::cin >> c;
    for (char& c : text) std::cin >> c;
    const size_t last = side - 1;
    for (size_t r = 0; r < side; ++r)
      for (size_t c = 0; c < side; ++c)
        if (mask[r * side + c] == 'O') std::cout << text[r * side + c];
    for (size_t r = 0; r < side; ++r)
      for (size_t c = 0; c < side; ++c)
        if (mask[r * side + (last - c)] == 'O') std::cout << text[r * side + c];
    for (size_t r = 0; r < side; ++r)
      for (size_t c = 0; c < side; ++c)
        if (mask[(last - r) * side + (last - c)] == 'O')
          std::cout << text[r * side + c];
    for (size_t r = 0; r < side; ++r)
      for (size_t c = 0; c < side; ++c)
        if (mask[(last - r) * side + c] == 'O') std::cout << text[r * side + c];
    std::cout << '\n';
  }
  return 0;
}
