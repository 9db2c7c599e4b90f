#include <cstdio>

int main() {
  std::puts("oxtaven-locale-helper 0.1.24");
  return 0;
}
