#pragma once
// A fresh folder only this user can enter (mode 0700, unique name), removed with its contents
// when dropped.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace oxtaven::shell::updater {

class PrivateFolder {
 public:
  // Creates "<parent>/<prefix>XXXXXX". Errors: the system's error text.
  static Result<PrivateFolder> create(const std::filesystem::path& parent, std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace oxtaven::shell::updater
