// Waits until whoever writes to its standard input has closed its end, without reading a byte:
// a stand-in's way to notice its input closing while unread input is still pending (a runner
// whose input the child never took keeps its end open until it stops the child).
#include <poll.h>

#include <cerrno>

int main() {
  // No event asked for: a pipe reports its writers' hang-up whatever was asked.
  pollfd in{0, 0, 0};
  for (;;) {
    const int ready = ::poll(&in, 1, -1);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return 1;
  }
}
