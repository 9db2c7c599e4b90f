#include "shell/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/os_error.h"
#include "platform/process_list.h"

namespace oxtaven::shell {

ProcessPlugin ProcessPlugin::capture(int argc, const char* const* argv) {
  ProcessPlugin plugin;
  auto exe = platform::running_executable();
  plugin.executable_ = exe ? exe->string() : (argc > 0 ? argv[0] : "");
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
