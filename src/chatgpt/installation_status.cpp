#include "chatgpt/installation_status.h"

#include "base/text.h"
#include "chatgpt/installed_codex.h"
#include "chatgpt/leftover_sweep.h"
#include "chatgpt/persistent_locale.h"
#include "chatgpt/update/kept_backup.h"
#include "engine/codesign.h"

namespace oxtaven::codex_update {

nlohmann::ordered_json CodexInstallationStatus::to_json() const {
  nlohmann::ordered_json j;
  j["installed"] = installed;
  j["readyForOxtaven"] = ready_for_oxtaven;
  j["downloadRequired"] = download_required;
  j["currentVersion"] = current_version ? nlohmann::ordered_json(*current_version) : nullptr;
  j["currentBuild"] = current_build ? nlohmann::ordered_json(*current_build) : nullptr;
  j["installPath"] = install_path ? nlohmann::ordered_json(*install_path) : nullptr;
  j["localizationStatus"] = localization_status;
  j["localizationReason"] = localization_reason;
  return j;
}

CodexInstallationStatus detect_codex_installation() {
  CodexInstallationStatus status;
  restore_kept_update_backups();
  sweep_abandoned_copies();
  auto installed = detect_installed_codex();
  if (!installed) return status;

  const bool ready = app_ready_for_oxtaven(installed->bundle_path);

  status.installed = true;
  status.current_version = installed->version;
  status.current_build = installed->build;
  status.install_path = commands::path_to_string(installed->bundle_path);
  status.ready_for_oxtaven = ready;
  status.download_required = !ready;
  status.localization_status = ready ? "deferred" : "repairRequired";
  status.localization_reason = ready ? "officialLanguageSetting" : "applicationIntegrityFailed";
  return status;
}

bool app_ready_for_oxtaven(const std::filesystem::path& bundle) {
  // A patched bundle that still verifies is ours to use as it is; the gate is only asked otherwise.
  return codex_persistent_locale::is_patched_verified(bundle) || commands::verify_openai_app_signature(bundle).has_value();
}

}  // namespace oxtaven::codex_update

namespace oxtaven::commands {

Status verify_openai_app_signature(const std::filesystem::path& bundle) {
  auto gate = codex_mac_engine::codesign::gate_reconstructed(path_to_string(bundle));
  if (!gate) return fail("安装包安全校验失败，已拒绝自动安装: " + gate.error().display());
  return {};
}

}  // namespace oxtaven::commands
