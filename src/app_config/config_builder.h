#pragma once
// The pieces of the configuration builder, open to tests: the builder over any set of embedded
// settings, and the parsers it runs.
#include <string_view>
#include <vector>

#include "app_config/app_config.h"
#include "app_config/asset_table.h"
#include "base/error.h"

namespace oxtaven::app_config {

// The constants a build embeds, as the builder reads them.
struct EmbeddedSettings {
  std::string_view version;
  std::string_view identifier;
  std::string_view gateway_host;
  std::string_view gateway_second_host;
  bool dev_server_origins = false;
  std::string_view updater_pubkey;
  std::string_view dev_url;
  std::string_view frontend_dist;  // the folder of web build output that this build embeds
  const AssetTable* assets = nullptr;
};

// The settings of this build.
EmbeddedSettings compiled_settings();

// Builds the configuration from `settings`; the errors are those of build_embedded_config().
Result<AppConfig> build_config(const EmbeddedSettings& settings);

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, optional "-" pre-release and "+" build metadata,
// numeric parts without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Reads the updater public key (Base64 of "untrusted comment: ...\n" + the minisign key line) into
// `out`'s key id and Ed25519 key.
Status decode_updater_pubkey(std::string_view pubkey, UpdaterConfig& out);

// The resolved permission table.
std::vector<ShellPermission> resolved_permissions();

}  // namespace oxtaven::app_config
