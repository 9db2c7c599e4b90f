// The registration decision tree of the helper agent service.
#include "base/files.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "base/text.h"
#include "locale_proxy/agent_settings.h"
#include "relay_control/background_service.h"
#include "relay_control/launch_agent.h"

namespace oxtaven::macos_background_service {
namespace {

// Three lines: the helper path and the digests of the helper and of the main executable, so a
// moved bundle or a replaced executable makes the next start register again.
Result<std::string> marker_text(const std::filesystem::path& helper, const Services& services) {
  auto helper_digest = sha256_file_hex(helper);
  if (!helper_digest) return fail("无法读取中文网络助手");
  auto exe = services.current_executable();
  if (!exe) return fail("无法读取应用位置");
  auto exe_digest = sha256_file_hex(*exe);
  if (!exe_digest) return fail("无法读取应用签名状态");
  return commands::path_to_string(helper) + "\n" + *helper_digest + "\n" + *exe_digest;
}

// The marker is a few hundred bytes; a larger file is no marker of ours.
constexpr std::uint64_t kMaxMarkerBytes = 1 << 16;

}  // namespace

Status register_helper(const std::filesystem::path& home, std::string_view host, const std::filesystem::path& helper,
                       const Services& services) {
  if (!services.service_management)
    return system_locale_proxy::install_agent(home, host, commands::path_to_string(helper));

  if (auto r = system_locale_proxy::retire_legacy_gui_agent(home); !r) return r;
  auto service = services.service_management->agent_service(helper_plist_name());
  if (!service) return fail("无法注册中文网络助手");

  const int status = service->status();
  if (status == platform::kServiceRequiresApproval) {
    // Until the user allows the helper, the relay cannot work: give the settings back.
    if (!system_locale_proxy::write_agent_file(app_identifier_dir(home), host, false, false))
      return fail("无法保存后台设置");
    if (auto synced = services.sync(host, false); !synced) return fail(std::move(synced.error()));
    return fail("中文网络助手的后台运行尚未获系统允许");
  }

  auto marker = marker_text(helper, services);
  if (!marker) return fail(std::move(marker.error()));
  if (status == platform::kServiceEnabled) {
    auto stored = fs_ops::read_regular_file_bounded(marker_path(home), kMaxMarkerBytes);
    if (stored && *stored == *marker) return {};
    if (!service->unregister_service()) return fail("无法更新中文网络助手的后台注册");
  }
  if (!service->register_service()) return fail("中文网络助手注册失败，已保留原网络设置");
  if (service->status() != platform::kServiceEnabled) return fail("中文网络助手等待系统允许后台运行");

  // Written whole or not at all: a torn marker would only cost one more registration, but a
  // reader must never take half a marker for an up-to-date one.
  const auto path = marker_path(home);
  std::error_code ec;
  if (!std::filesystem::is_directory(path.parent_path(), ec) || !write_file_atomic(path, *marker))
    return fail("无法保存后台注册状态");
  return system_locale_proxy::remove_legacy_registration(home);
}

}  // namespace oxtaven::macos_background_service
