#pragma once
// The download mirror's current release of the ChatGPT/Codex app, approved only when its three
// documents agree: the JSON manifest, the SHA-256 checksum list and the Sparkle appcast.
//
// fetch() requests the manifest, the checksums and the label's appcast in that order (the first
// failure ends it) and cross-checks them with parse_macos_release(). Every failure is one Chinese
// text for the user interface. Nothing is kept between calls; fetches may run concurrently.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "chatgpt/mirror_settings.h"
#include "engine/appcast.h"

namespace oxtaven::chatgpt_release {

// One downloadable file.
struct Artifact {
  std::string url;                       // HTTPS
  std::string sha256;                    // 64 lower-case hex digits
  std::optional<std::string> signature;  // Base64 Ed25519 from the appcast (update archive only)
  std::uint64_t size = 0;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct ApprovedRelease {
  std::string version;                 // the appcast item's short version (= bundleShortVersion)
  std::string minimum_system_version;  // empty when the item has none
  Artifact disk_image;                 // fresh install; no signature
  Artifact update_archive;             // update; carries the signature
  std::uint64_t build = 0;             // bundleVersion (= the appcast item's build)
  friend bool operator==(const ApprovedRelease&, const ApprovedRelease&) = default;
};

struct ReleaseTimings {
  std::chrono::seconds document_time_limit{15};  // each document, in total
};

// "https://" and the mirror's host, no path, no trailing slash: the build setting
// OXTAVEN_MIRROR_HOST.
inline constexpr std::string_view kMirrorBaseUrl = build::kMirrorBaseUrl;

// The base in force (kMirrorBaseUrl outside tests).
std::string mirror_base_url();

#ifdef OXTAVEN_TEST_HOOKS
// Points every document and disk-image URL at a fixture mirror; an empty text restores the real one.
void set_mirror_base_url_for_tests(std::string base_url);
#endif

// "x64", "amd64", "x86_64" -> "x64"; "arm64", "aarch64" -> "arm64"; nothing otherwise.
std::optional<std::string_view> arch_label(std::string_view arch);

// platform "macos"; errors "不支持的应用架构", "不支持的应用平台", those of mirror_text and of
// parse_macos_release.
Result<ApprovedRelease> fetch(std::string_view platform, std::string_view arch, const ReleaseTimings& timings = {});

// The document at the base URL followed by `path`. Error: "获取镜像版本信息失败: " and the
// install library's display text.
Result<std::string> mirror_text(std::string_view path, const ReleaseTimings& timings = {});

Result<ApprovedRelease> parse_macos_release(std::string_view label, std::string_view manifest,
                                            std::string_view checksums, std::string_view appcast);

// The digest listed for `file_name`, lower-cased. Errors: "镜像安装包摘要格式错误" (a matching
// line whose digest is not 64 hex digits), "镜像安装包摘要存在冲突" (two different digests),
// "镜像尚未提供对应安装包的校验信息" (no line for the file).
Result<std::string> checksum(std::string_view checksums, std::string_view file_name);

// Errors: "下载地址无效" (URL does not parse), "安装包信息无效" (not https, credentials in the
// URL, size outside 1..4 GiB, digest not 64 hex digits).
Status validate_artifact(const Artifact& artifact);

// Checks a downloaded file's size, then its SHA-256, streaming it in 64 KiB blocks. Errors:
// "读取安装包失败: " and the system's text when it cannot be opened, the system's text alone when
// it cannot be read, "安装包大小与镜像版本信息不一致", "安装包摘要与镜像版本信息不一致".
Status verify_artifact(const std::filesystem::path& file, const Artifact& artifact);

}  // namespace oxtaven::chatgpt_release

namespace oxtaven::codex_update {

// The approved release as a one-item appcast for the update planner: no deltas, so the plan is
// always a full download of the update archive.
codex_mac_engine::appcast::Appcast approved_appcast(const chatgpt_release::ApprovedRelease& release);

}  // namespace oxtaven::codex_update
