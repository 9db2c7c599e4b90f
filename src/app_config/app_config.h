#pragma once
// The application configuration compiled into the program: product identity, window "main", the
// content security policy, build locations, the updater's settings and the shell's permission table.
// Nothing in it changes at run time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/window_icon.h"
#include "base/error.h"

namespace oxtaven::app_config {

// The URI scheme that serves the embedded web build (see assets.h), and the page window "main"
// shows first. The shell registers the scheme; the page's own origin is "oxtaven://localhost".
inline constexpr std::string_view kAssetScheme = "oxtaven";
inline constexpr std::string_view kStartUrl = "oxtaven://localhost/";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"
  std::string build;        // without the leading "+"
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowEffects {
  std::vector<std::string> effects;  // "underWindowBackground"
  std::string state;                 // "followsWindowActiveState"
  std::optional<double> radius;
};

// Every setting of the one window. Sizes are logical pixels; an empty optional is "not set".
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // relative to the asset scheme's root
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true, visible = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;
  bool transparent = false;
  WindowEffects effects;
  bool shadow = true;
  bool accept_first_mouse = false;
  std::optional<std::string> theme;  // none: follow the system until the page sets one
  bool drag_drop_enabled = true;
};

struct PackageInfo {
  std::string name;          // "Oxtaven"
  SemanticVersion version;   // parsed from the version text when the configuration is built
  std::string crate_name;    // "oxtaven"
};

struct BuildLocations {
  std::string dev_url;        // the UI development server, "http://localhost:5173/"
  std::string frontend_dist;  // the web build output that becomes the embedded assets
};

struct UpdaterConfig {
  // "https://<gateway host>/api/app-updates/{{target}}/{{arch}}/{{current_version}}"
  std::vector<std::string> endpoints;
  // One line of Base64 over the two-line minisign public key text (comment line, key line).
  std::string pubkey;
  // Decoded from the key line: minisign's key id as stored (little-endian) and the Ed25519 key.
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// One resolved grant: a shell call and the window labels allowed to make it.
struct ShellPermission {
  std::string call;
  std::vector<std::string> windows;
};

struct AppConfig {
  std::string product_name;  // "Oxtaven"
  std::string version;       // "0.1.24"
  std::string identifier;    // the application identifier (reverse-DNS build setting)
  PackageInfo package;
  WindowConfig window;       // window "main", the only window
  // The stored policy: eight directives, no script-src (the asset server adds it per page).
  std::string csp;
  BuildLocations build;
  UpdaterConfig updater;
  std::vector<ShellPermission> permissions;
  WindowIcon icon;  // the application icon, 1024 x 1024 ready RGBA pixels
};

// Builds the configuration from the constants compiled into the program. Start-up runs it once in
// window mode, on a thread with an 8 MiB stack, before the shell is built.
// Errors: a version text that is not a semantic version, an unparsable development URL, an updater
// public key that is not the Base64 of a minisign public key text, or an embedded asset table
// without its start page. Each means a broken build.
// On success the result is also kept for embedded_config(); the first success is the one kept.
Result<AppConfig> build_embedded_config();

// The configuration kept by the first successful build_embedded_config(). Called before any build
// succeeded, it builds on the calling thread and ends the process if that fails.
const AppConfig& embedded_config();

}  // namespace oxtaven::app_config
