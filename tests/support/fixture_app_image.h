#pragma once
// The app as the mirror ships it, made at test time: a disk image (for the hdiutil stand-in, a tar
// archive of the image's contents) and an update archive (a ZIP file, as ditto -x -k reads it),
// plus a bundle whose main executable really runs, for the force quit, the running test and the
// relaunch.
#include <filesystem>
#include <string>

#include "base/process.h"

namespace oxtaven::testing {

// The disk image of everything inside `contents` (its top level becomes the mounted volume's).
std::string disk_image_of(const std::filesystem::path& contents);

// A ZIP archive of everything inside `contents`, symbolic links kept as links.
std::string zip_archive_of(const std::filesystem::path& contents);

// Replaces the bundle's main executable `Contents/MacOS/<executable>` with a program that ignores
// every signal but SIGKILL and runs until killed.
void make_executable_stubborn(const std::filesystem::path& bundle, const std::string& executable = "Codex");

// Starts the bundle's stubborn main executable as a process of this test, its streams on the null
// device, and returns once it ignores SIGTERM.
process::Child start_app(const std::filesystem::path& bundle, const std::string& executable = "Codex");

// Starts it as the user nobody (through setpriv; the test must run as root), after opening every
// folder from `reachable_from` down to the executable to other users, and returns once it runs
// and ignores SIGTERM. Like every child, it is killed and reaped when the handle goes.
process::Child start_app_as_nobody(const std::filesystem::path& bundle, const std::filesystem::path& reachable_from,
                                   const std::string& executable = "Codex");

// The whole file, or an empty text when it cannot be read.
std::string file_text(const std::filesystem::path& path);

}  // namespace oxtaven::testing
