#include "app/mode.h"

#include <string_view>

namespace oxtaven::app {

Mode choose_mode(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return Mode::Window;
  const std::string_view first = argv[1];
  if (first == kWeixinWorkerFlag) return Mode::WeixinWorker;
  if (first == kProxySyncFlag) return Mode::ProxySync;
  return Mode::Window;
}

}  // namespace oxtaven::app
