// The command value and the descriptor owner of the process runner.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/process.h"

extern char** environ;

namespace oxtaven::process {

void OwnedFd::reset(int fd) noexcept {
  if (fd_ >= 0) {
    // Linux closes the descriptor even when close() reports EINTR: never retry.
    ::close(fd_);
  }
  fd_ = fd;
}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::args(std::initializer_list<std::string_view> values) {
  for (auto v : values) args_.emplace_back(v);
  return *this;
}

Command& Command::args(std::span<const std::string> values) {
  args_.insert(args_.end(), values.begin(), values.end());
  return *this;
}

Command& Command::current_dir(std::filesystem::path dir) {
  dir_ = std::move(dir);
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  env_changes_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

Command& Command::env_remove(std::string name) {
  env_changes_.insert_or_assign(std::move(name), std::nullopt);
  return *this;
}

Command& Command::env_clear() {
  env_cleared_ = true;
  env_changes_.clear();
  return *this;
}

std::vector<std::string> Command::environment() const {
  std::vector<std::string> out;
  if (!env_cleared_ && environ != nullptr) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      // An entry without '=' cannot be named, so it cannot be changed either: keep it as is.
      if (eq != std::string_view::npos && env_changes_.contains(std::string(entry.substr(0, eq)))) continue;
      out.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : env_changes_) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

}  // namespace oxtaven::process
