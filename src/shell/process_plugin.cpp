#include "shell/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/os_error.h"

namespace oxtaven::shell {

ProcessPlugin ProcessPlugin::capture(int argc, const char* const* argv) {
  ProcessPlugin plugin;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  plugin.executable_ = ec ? (argc > 0 ? argv[0] : "") : exe.string();
  for (int i = 0; i < argc; ++i) plugin.argv_.emplace_back(argv[i]);
  if (plugin.argv_.empty()) plugin.argv_.push_back(plugin.executable_);
  return plugin;
}

std::unexpected<std::string> ProcessPlugin::restart() const {
  std::vector<char*> args;
  for (const auto& a : argv_) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(executable_.c_str(), args.data());
  return fail("无法重新启动 Oxtaven: " + os_error_text(errno));
}

}  // namespace oxtaven::shell
