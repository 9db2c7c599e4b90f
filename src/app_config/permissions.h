#pragma once
// The permission table of the shell's built-in calls. The program's own named commands are not in
// it: the table governs only what the shell itself offers the page.
#include <string_view>

namespace oxtaven::app_config {

// The names of the shell calls that the table knows, as the shell passes them to
// shell_call_permitted. Anything else (closing, minimising, resizing or retitling the window,
// for example) is refused.
namespace shell_call {
inline constexpr std::string_view kEventListen = "event.listen";
inline constexpr std::string_view kEventUnlisten = "event.unlisten";
inline constexpr std::string_view kAppVersion = "app.version";
inline constexpr std::string_view kProcessExit = "process.exit";
inline constexpr std::string_view kProcessRestart = "process.restart";
inline constexpr std::string_view kWindowSetTheme = "window.setTheme";
inline constexpr std::string_view kWindowStartDragging = "window.startDragging";
inline constexpr std::string_view kWindowSetDragRegions = "window.setDragRegions";
inline constexpr std::string_view kUpdaterCheck = "updater.check";
inline constexpr std::string_view kUpdaterDownload = "updater.download";
inline constexpr std::string_view kUpdaterInstall = "updater.install";
inline constexpr std::string_view kUpdaterDownloadAndInstall = "updater.downloadAndInstall";
}  // namespace shell_call

// True when the page in window `window_label` may make the shell call `call`. Names compare
// exactly (case matters). The caller also refuses every call from a page that is not the
// program's own content.
bool shell_call_permitted(std::string_view window_label, std::string_view call);

}  // namespace oxtaven::app_config
