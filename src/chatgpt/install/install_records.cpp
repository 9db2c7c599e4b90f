// The install's records and events, its cache key, and the two commands that only hand the disk
// image's address to the user.
#include "base/encoding.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/tools.h"
#include "chatgpt/install/codex_install.h"

namespace oxtaven::commands {

nlohmann::ordered_json CodexInstallResult::to_json() const {
  nlohmann::ordered_json j;
  j["installed"] = installed;
  j["alreadyInstalled"] = already_installed;
  j["appPath"] = app_path;
  j["message"] = message;
  return j;
}

nlohmann::ordered_json CodexInstallProgress::to_json() const {
  nlohmann::ordered_json j;
  j["requestId"] = request_id;
  j["phase"] = phase;
  j["downloadedBytes"] = downloaded_bytes;
  j["totalBytes"] = total_bytes ? nlohmann::ordered_json(*total_bytes) : nlohmann::ordered_json(nullptr);
  return j;
}

void emit_install_progress(app::AppHandle& app, std::string_view request_id, std::string_view phase,
                           std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  CodexInstallProgress progress{std::string(request_id), std::string(phase), downloaded, total};
  try {
    app.emit(kInstallProgressEvent, progress.to_json());
  } catch (...) {
    // Progress is informative only; the install goes on.
  }
}

std::string install_cache_key(std::string_view dmg_url) {
  auto digest = sha256(dmg_url);
  return "chatgpt-install-" + hex_lower(std::span<const std::uint8_t>(digest.data(), 8)) + ".dmg";
}

Result<std::string> codex_dmg_url(const std::string& arch) {
  auto release = chatgpt_release::fetch("macos", arch);
  if (!release) return fail(std::move(release.error()));
  return std::move(release->disk_image.url);
}

Status open_codex_download(const std::string& arch) {
  auto release = chatgpt_release::fetch("macos", arch);
  if (!release) return fail(std::move(release.error()));
  process::Command command(tools::path(tools::Tool::Open));
  command.arg(release->disk_image.url);
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  if (!child) return fail(std::move(child.error()));
  child->detach();
  return {};
}

}  // namespace oxtaven::commands
