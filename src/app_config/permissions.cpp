#include "app_config/permissions.h"

#include <algorithm>
#include <array>
#include <string>

#include "app_config/config_builder.h"

namespace oxtaven::app_config {
namespace {

// The one window every grant applies to.
constexpr std::string_view kMainWindow = "main";

// Events, the version, process exit and restart, the window's theme and dragging, and the
// updater. Nothing that closes, minimises, resizes or retitles the window.
constexpr std::array kGranted = {
    shell_call::kEventListen,          shell_call::kEventUnlisten,       shell_call::kAppVersion,
    shell_call::kProcessExit,          shell_call::kProcessRestart,      shell_call::kWindowSetTheme,
    shell_call::kWindowStartDragging,  shell_call::kWindowSetDragRegions, shell_call::kUpdaterCheck,
    shell_call::kUpdaterDownload,      shell_call::kUpdaterInstall,      shell_call::kUpdaterDownloadAndInstall,
};

}  // namespace

bool shell_call_permitted(std::string_view window_label, std::string_view call) {
  return window_label == kMainWindow && std::find(kGranted.begin(), kGranted.end(), call) != kGranted.end();
}

std::vector<ShellPermission> resolved_permissions() {
  std::vector<ShellPermission> table;
  for (std::string_view call : kGranted) table.push_back({std::string(call), {std::string(kMainWindow)}});
  return table;
}

}  // namespace oxtaven::app_config
