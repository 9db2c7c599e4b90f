#include <cstdio>

int main() {
  std::puts("Oxtaven 0.1.24");
  return 0;
}
