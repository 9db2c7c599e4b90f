// Fetching the mirror's three documents.
#include "chatgpt/chatgpt_release.h"

#include <mutex>

#include "engine/network.h"
#include "engine/sys.h"

namespace oxtaven::chatgpt_release {
namespace {

#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_base_mutex;
std::string g_test_base;
#endif

}  // namespace

std::string mirror_base_url() {
#ifdef OXTAVEN_TEST_HOOKS
  std::lock_guard lock(g_base_mutex);
  if (!g_test_base.empty()) return g_test_base;
#endif
  return std::string(kMirrorBaseUrl);
}

#ifdef OXTAVEN_TEST_HOOKS
void set_mirror_base_url_for_tests(std::string base_url) {
  std::lock_guard lock(g_base_mutex);
  g_test_base = std::move(base_url);
}
#endif

std::optional<std::string_view> arch_label(std::string_view arch) {
  if (arch == "x64" || arch == "amd64" || arch == "x86_64") return "x64";
  if (arch == "arm64" || arch == "aarch64") return "arm64";
  return std::nullopt;
}

Result<std::string> mirror_text(std::string_view path, const ReleaseTimings& timings) {
  auto text = codex_mac_engine::sys::fetch_text_timeout_with_network(
      mirror_base_url() + std::string(path), static_cast<std::uint64_t>(timings.document_time_limit.count()),
      codex_mac_engine::network::NetworkConfig::inherit());
  if (!text) return fail("获取镜像版本信息失败: " + text.error().display());
  return std::move(*text);
}

Result<ApprovedRelease> fetch(std::string_view platform, std::string_view arch, const ReleaseTimings& timings) {
  auto label = arch_label(arch);
  if (!label) return fail("不支持的应用架构");
  if (platform != "macos") return fail("不支持的应用平台");
  auto manifest = mirror_text("/latest/manifest", timings);
  if (!manifest) return fail(manifest.error());
  auto checksums = mirror_text("/latest/checksums", timings);
  if (!checksums) return fail(checksums.error());
  auto appcast = mirror_text(*label == "x64" ? "/latest/appcast-x64.xml" : "/latest/appcast.xml", timings);
  if (!appcast) return fail(appcast.error());
  return parse_macos_release(*label, *manifest, *checksums, *appcast);
}

}  // namespace oxtaven::chatgpt_release
