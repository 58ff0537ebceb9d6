#include <cstdio>

int main() {
  std::fputs("larkwell-desktop: the application shell is not built yet\n", stderr);
  return 1;
}
