#pragma once
// The updater plug-in: checks the update feed, then downloads, verifies and installs the offered
// version. Restarting is the process plug-in's work.
//
// Sequence: check() asks the feed for this build's target, architecture and version and keeps
// the offered update as the one handle (a later check replaces it); download_and_install() takes
// that handle, downloads the archive into a private temporary folder, verifies its minisign
// signature against the embedded key (the signed trusted comment must name the archive's file
// and the offered version) before anything is unpacked or moved, then installs it.
//
// Only a version strictly newer than the running one is offered. Calls may come from any thread;
// the handle is guarded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app_config/app_config.h"
#include "base/error.h"
#include "shell/updater/feed.h"
#include "shell/updater/install.h"
#include "shell/updater/minisign.h"
#include "shell/updater/transport.h"

namespace oxtaven::shell::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // with the {{...}} placeholders
  MinisignKey key;
  std::string current_version;
  std::string target{target_name()};
  std::string arch{arch_name()};
  InstalledProgram program;
  TransportTimings timings;
  // Where the archive is downloaded; a private folder is made inside it for each download.
  std::filesystem::path download_root = std::filesystem::temp_directory_path();
};

// The settings of `config` for the program running from `executable`.
UpdaterSettings settings_from(const app_config::AppConfig& config, const std::filesystem::path& executable);

struct UpdateOffer {
  std::uint64_t rid = 0;
  std::string current_version;
  std::string version;
  std::string notes;
  std::optional<std::string> date;
};

struct InstallEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk)> progress;
  std::function<void()> finished;  // download done and verified; installing follows
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Nothing when the feed answers 204 or offers a version that is not newer. Errors: the
  // transfer failed or timed out, another HTTP status, an invalid feed answer.
  Result<std::optional<UpdateOffer>> check(std::chrono::milliseconds timeout);

  // Errors: "请重新检查更新" without a current handle `rid`; "更新已在进行中" while another
  // install runs; the download, verification or install failure otherwise. The handle is used
  // up either way.
  Status download_and_install(std::uint64_t rid, const InstallEvents& events);

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;
  bool installing_ = false;
  std::uint64_t next_rid_ = 1;
  std::optional<std::pair<std::uint64_t, FeedEntry>> handle_;
};

}  // namespace oxtaven::shell::updater
