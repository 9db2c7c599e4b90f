#include "base/log.h"

#include <mutex>

namespace oxtaven::log {
namespace {
std::mutex g_mutex;
Sink g_sink;
}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  std::swap(g_sink, sink);
  return sink;
}

void write(Level level, std::string_view line) {
  Sink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) sink(level, line);
}

}  // namespace oxtaven::log
