#pragma once
// The built main program, helper daemon and the daemon's sync program hard-linked (or copied) into a throw-away application
// bundle, <parent>/bundle-XXXXXX/Oxtaven.app/Contents/MacOS, where the program looks for its helper.
// The parent lies in the build tree, so a hard link works. Removed when dropped.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace oxtaven::testing {

struct ProgramBundle {
  std::filesystem::path root;
  std::filesystem::path macos;

  ProgramBundle(const std::filesystem::path& build, const std::filesystem::path& parent) {
    std::string tmpl = (parent / "bundle-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    macos = root / "Oxtaven.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(macos);
    place(build / "src" / "app" / "oxtaven", macos / "oxtaven");
    place(build / "src" / "locale_proxy" / "oxtaven-locale-helper", macos / "oxtaven-locale-helper");
    place(build / "src" / "locale_proxy" / "oxtaven-locale-sync", macos / "oxtaven-locale-sync");
  }
  ~ProgramBundle() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ProgramBundle(const ProgramBundle&) = delete;
  ProgramBundle& operator=(const ProgramBundle&) = delete;

  static void place(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
  }
};

}  // namespace oxtaven::testing
