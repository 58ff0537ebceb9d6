#include <cstdio>

int main() {
  std::fputs("setup-guard: the install guard is not built yet\n", stderr);
  return 2;
}
