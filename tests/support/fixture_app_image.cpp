#include "support/fixture_app_image.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::testing {

namespace {

// Runs an archiver into a scratch file and returns what it wrote.
std::string archive_with(process::Command command, const std::filesystem::path& out) {
  auto output = process::run(command);
  if (!output || !output->status.success())
    throw std::runtime_error("archiver failed: " + (output ? output->err : output.error()));
  return file_text(out);
}

}  // namespace

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string disk_image_of(const std::filesystem::path& contents) {
  TempDir scratch;
  auto out = scratch / "image.dmg";
  process::Command tar("/usr/bin/tar");
  tar.args({"-cf", out.string(), "-C", contents.string(), "."});
  return archive_with(std::move(tar), out);
}

std::string zip_archive_of(const std::filesystem::path& contents) {
  TempDir scratch;
  auto out = scratch / "update.zip";
  process::Command zip("/usr/bin/zip");
  zip.args({"-q", "-r", "-y", out.string(), "."}).current_dir(contents);
  return archive_with(std::move(zip), out);
}

void make_executable_stubborn(const std::filesystem::path& bundle, const std::string& executable) {
  auto exe = bundle / "Contents" / "MacOS" / executable;
  std::filesystem::copy_file(stubborn_process_program(), exe, std::filesystem::copy_options::overwrite_existing);
  ::chmod(exe.c_str(), 0755);
}

bool ignores_sigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigIgn:")) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask & (1ull << (SIGTERM - 1))) != 0;
  }
  return false;
}

process::Child start_app(const std::filesystem::path& bundle, const std::string& executable) {
  process::Command command(bundle / "Contents" / "MacOS" / executable);
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  if (!child) throw std::runtime_error("cannot start fixture app: " + child.error());
  // Ready once it shrugs off SIGTERM, so a test's polite signal never lands before that.
  for (int i = 0; i < 500 && !ignores_sigterm(child->pid()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::move(*child);
}

process::Child start_app_as_nobody(const std::filesystem::path& bundle, const std::filesystem::path& reachable_from,
                                   const std::string& executable) {
  const auto exe = bundle / "Contents" / "MacOS" / executable;
  for (auto p = exe.parent_path(); !p.empty(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
    if (p == reachable_from || p == p.root_path()) break;
  }
  process::Command command("/usr/bin/setpriv");
  command.args({"--reuid=nobody", "--regid=nogroup", "--clear-groups", exe.string()});
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  if (!child) throw std::runtime_error("cannot start fixture app as nobody: " + child.error());
  auto running = [&] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(child->pid()) + "/exe", ec) == exe &&
           ignores_sigterm(child->pid());
  };
  for (int i = 0; i < 500 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::move(*child);
}

}  // namespace oxtaven::testing
