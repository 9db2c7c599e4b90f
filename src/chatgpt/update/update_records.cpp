// The update's records and progress events.
#include <algorithm>

#include "chatgpt/update/app_update.h"

namespace oxtaven::codex_update {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void emit(app::AppHandle& app, const CodexUpdateProgress& progress) {
  try {
    app.emit(kUpdateProgressEvent, progress.to_json());
  } catch (...) {
    // Progress is informative only; the update goes on.
  }
}

}  // namespace

nlohmann::ordered_json CodexUpdateStatus::to_json() const {
  nlohmann::ordered_json j;
  j["installed"] = installed;
  j["updateAvailable"] = update_available;
  j["currentVersion"] = or_null(current_version);
  j["currentBuild"] = or_null(current_build);
  j["latestVersion"] = or_null(latest_version);
  j["latestBuild"] = or_null(latest_build);
  j["downloadSize"] = or_null(download_size);
  j["installPath"] = or_null(install_path);
  return j;
}

nlohmann::ordered_json CodexUpdateResult::to_json() const {
  nlohmann::ordered_json j;
  j["updated"] = updated;
  j["fromVersion"] = from_version;
  j["toVersion"] = to_version;
  j["message"] = message;
  return j;
}

nlohmann::ordered_json CodexUpdateProgress::to_json() const {
  nlohmann::ordered_json j;
  j["requestId"] = request_id;
  j["phase"] = phase;
  j["downloadedBytes"] = or_null(downloaded_bytes);
  j["totalBytes"] = or_null(total_bytes);
  j["resumedBytes"] = or_null(resumed_bytes);
  return j;
}

void emit_update_progress(app::AppHandle& app, std::string_view request_id, std::string_view phase) {
  emit(app, {std::string(request_id), std::string(phase), std::nullopt, std::nullopt, std::nullopt});
}

void emit_download_progress(app::AppHandle& app, std::string_view request_id, std::uint64_t downloaded,
                            std::uint64_t total, std::uint64_t resumed) {
  emit(app, {std::string(request_id), "downloading", std::min(downloaded, total), total,
             resumed == 0 ? std::nullopt : std::optional<std::uint64_t>(resumed)});
}

}  // namespace oxtaven::codex_update
