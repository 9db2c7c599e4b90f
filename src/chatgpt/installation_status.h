#pragma once
// What the UI is told about the installed ChatGPT/Codex app.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::codex_update {

struct CodexInstallationStatus {
  bool installed = false;
  bool ready_for_oxtaven = false;
  bool download_required = true;
  std::optional<std::string> current_version;
  std::optional<std::uint64_t> current_build;
  std::optional<std::string> install_path;
  std::string localization_status = "unknown";  // "deferred", "repairRequired" or "unknown"
  std::string localization_reason;              // "officialLanguageSetting", "applicationIntegrityFailed" or ""

  // The keys in their fixed order: installed, readyForOxtaven, downloadRequired, currentVersion,
  // currentBuild, installPath, localizationStatus, localizationReason.
  nlohmann::ordered_json to_json() const;
};

// Body of the `detect_codex_installation` command; it has no error result. A found app is ready
// when it carries the verified persistent-locale patch, or else when it passes the code-signing
// gate; otherwise it needs a repair.
CodexInstallationStatus detect_codex_installation();

// Whether the app at `bundle` may be used without a repair: it carries the verified
// persistent-locale patch, or else it passes the code-signing gate (which also refuses a bundle
// with files missing).
bool app_ready_for_oxtaven(const std::filesystem::path& bundle);

}  // namespace oxtaven::codex_update

namespace oxtaven::commands {

// The code-signing gate for `bundle`, with the gate's refusal behind
// "安装包安全校验失败，已拒绝自动安装: ".
Status verify_openai_app_signature(const std::filesystem::path& bundle);

}  // namespace oxtaven::commands
