// The gate: the four checks in order, with their log lines.
#include <filesystem>

#include "base/log.h"
#include "base/text.h"
#include "engine/codesign.h"

namespace oxtaven::codex_mac_engine::codesign {

namespace {

// The bundle's last path component when it is valid UTF-8, else "Codex.app".
std::string display_name(std::string_view bundle) {
  std::string_view p = bundle;
  while (true) {
    if (p.size() > 1 && p.ends_with('/')) {
      p.remove_suffix(1);
    } else if (p.ends_with("/.")) {
      p.remove_suffix(2);
    } else {
      break;
    }
  }
  auto slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "Codex.app";
  return std::string(name);
}

}  // namespace

EngineStatus gate_reconstructed(std::string_view bundle) {
  std::string name = display_name(bundle);
  log::info("codesign Gatekeeper gate start path=" + name);

  if (auto ok = verify_signature(bundle); !ok) {
    log::error("codesign gate failed path=" + name + " error=" + ok.error().display());
    return ok;
  }
  if (auto ok = require_codex_bundle_identity(bundle); !ok) {
    log::error("bundle identity gate failed path=" + name + " error=" + ok.error().display());
    return ok;
  }
  auto team = team_identifier(bundle);
  if (team && *team != kRequiredTeamIdentifier) {
    team = engine_fail(EngineError::signature("TeamIdentifier mismatch: got " + *team + ", expected " +
                                              std::string(kRequiredTeamIdentifier)));
  }
  if (!team) {
    log::error("codesign gate failed path=" + name + " error=" + team.error().display());
    return std::unexpected(std::move(team.error()));
  }
  if (auto ok = assess_gatekeeper(bundle); !ok) {
    log::error("Gatekeeper gate failed path=" + name + " error=" + ok.error().display());
    return ok;
  }
  log::info("codesign Gatekeeper gate passed path=" + name + " team=" + *team);
  return {};
}

}  // namespace oxtaven::codex_mac_engine::codesign
