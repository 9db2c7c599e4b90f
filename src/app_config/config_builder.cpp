#include "app_config/config_builder.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app_config/build_settings.h"
#include "app_config/csp.h"
#include "app_config/test_seams.h"
#include "base/encoding.h"

namespace oxtaven::app_config {
namespace {

constexpr std::string_view kVersion = "0.1.24";
constexpr std::string_view kDevUrl = "http://localhost:5173/";
constexpr std::string_view kUpdateFeedPath = "/api/app-updates/{{target}}/{{arch}}/{{current_version}}";

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers; in a pre-release a numeric one has no leading zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
  if (s.empty()) return false;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return false;
    if (pre_release && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "Oxtaven";
  w.width = 1200;
  w.height = 800;
  w.min_width = 1200;
  w.min_height = 800;
  w.center = false;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.fullscreen = w.maximized = false;
  w.focus = w.focusable = w.visible = true;
  w.decorations = true;
  w.title_bar_style = TitleBarStyle::Overlay;
  w.hidden_title = true;
  w.traffic_light_position = LogicalPosition{24, 22};
  w.transparent = true;
  w.effects = WindowEffects{{"underWindowBackground"}, "followsWindowActiveState", std::nullopt};
  w.shadow = true;
  w.accept_first_mouse = true;
  w.drag_drop_enabled = true;
  return w;
}

std::mutex& kept_mutex() {
  static std::mutex m;
  return m;
}
std::optional<AppConfig>& kept_config() {
  static std::optional<AppConfig> kept;
  return kept;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const std::string error = "not a semantic version: " + std::string(text);
  SemanticVersion v;
  std::string_view rest = text;
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1), false)) return fail(error);
    v.build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(dash + 1), true)) return fail(error);
    v.pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  std::size_t first = rest.find('.');
  std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos) return fail(error);
  auto major = parse_number(rest.substr(0, first));
  auto minor = parse_number(rest.substr(first + 1, second - first - 1));
  auto patch = parse_number(rest.substr(second + 1));
  if (!major || !minor || !patch) return fail(error);
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Status decode_updater_pubkey(std::string_view pubkey, UpdaterConfig& out) {
  const std::string error = "the updater public key is not a minisign public key";
  auto text = base64_decode(pubkey);
  if (!text) return fail(error);
  std::string_view doc(reinterpret_cast<const char*>(text->data()), text->size());
  std::size_t newline = doc.find('\n');
  if (newline == std::string_view::npos || !doc.starts_with("untrusted comment: ")) return fail(error);
  std::string_view key_line = doc.substr(newline + 1);
  if (key_line.ends_with('\n')) key_line.remove_suffix(1);
  if (key_line.ends_with('\r')) key_line.remove_suffix(1);
  auto key = base64_decode(key_line);
  // "Ed", the 8-byte key id, the 32-byte Ed25519 public key.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') return fail(error);
  std::copy(key->begin() + 2, key->begin() + 10, out.key_id.begin());
  std::copy(key->begin() + 10, key->end(), out.public_key.begin());
  return {};
}

EmbeddedSettings compiled_settings() {
  return EmbeddedSettings{
      .version = kVersion,
      .identifier = build::kApplicationIdentifier,
      .gateway_host = build::kGatewayHost,
      .gateway_second_host = build::kGatewaySecondHost,
      .dev_server_origins = build::kDevServerOrigins,
      .updater_pubkey = build::kUpdaterPublicKey,
      .dev_url = kDevUrl,
      .frontend_dist = build::kFrontendDist,
      .assets = &embedded_asset_table(),
  };
}

Result<AppConfig> build_config(const EmbeddedSettings& settings) {
  AppConfig config;
  config.product_name = "Oxtaven";
  config.version = settings.version;
  config.identifier = settings.identifier;

  auto version = parse_semantic_version(settings.version);
  if (!version) return fail(version.error());
  config.package = PackageInfo{"Oxtaven", *version, "oxtaven"};

  config.window = main_window();
  config.csp = policy_text(settings.gateway_host, settings.gateway_second_host, settings.dev_server_origins);

  auto dev_url = boost::urls::parse_absolute_uri(settings.dev_url);
  if (!dev_url || dev_url->scheme() != "http" || !dev_url->has_authority() || dev_url->host().empty())
    return fail("the development URL does not parse: " + std::string(settings.dev_url));
  config.build = BuildLocations{std::string(settings.dev_url), std::string(settings.frontend_dist)};

  config.updater.endpoints = {"https://" + std::string(settings.gateway_host) + std::string(kUpdateFeedPath)};
  config.updater.pubkey = settings.updater_pubkey;
  if (auto ok = decode_updater_pubkey(settings.updater_pubkey, config.updater); !ok) return fail(ok.error());

  config.permissions = resolved_permissions();
  config.icon = window_icon();

  if (!settings.assets || !find_asset(*settings.assets, "/index.html"))
    return fail("the embedded web build has no start page");
  return config;
}

Result<AppConfig> build_embedded_config() {
#ifdef OXTAVEN_TEST_HOOKS
  Result<AppConfig> config = build_config(with_test_settings(compiled_settings()));
  if (config) apply_test_gateway(*config);
#else
  Result<AppConfig> config = build_config(compiled_settings());
#endif
  if (config) {
    std::lock_guard lock(kept_mutex());
    if (!kept_config()) kept_config() = *config;
  }
  return config;
}

const AppConfig& embedded_config() {
  {
    std::lock_guard lock(kept_mutex());
    if (kept_config()) return *kept_config();
  }
  if (auto built = build_embedded_config(); !built) {
    std::fprintf(stderr, "building the application configuration failed: %s\n", built.error().c_str());
    std::abort();
  }
  std::lock_guard lock(kept_mutex());
  return *kept_config();
}

}  // namespace oxtaven::app_config
