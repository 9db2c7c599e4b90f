// Cross-checking the manifest, the checksum list and the appcast into one approved release.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "base/url.h"
#include "chatgpt/chatgpt_release.h"
#include "engine/sys.h"

namespace oxtaven::chatgpt_release {
namespace {

using nlohmann::json;

bool is_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `object[key]`, or null when `object` is not an object or has no such key.
const json& field(const json& object, std::string_view key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// A JSON unsigned integer, or a string of decimal digits with an optional leading '+'.
std::optional<std::uint64_t> manifest_build(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_string()) return codex_mac_engine::sys::parse_u64(value.get_ref<const std::string&>());
  return std::nullopt;
}

// A non-negative JSON integer; floats and strings do not count.
std::optional<std::uint64_t> manifest_length(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace

Result<std::string> checksum(std::string_view checksums, std::string_view file_name) {
  std::optional<std::string> found;
  std::string_view rest = checksums;
  while (true) {
    auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The digest ends at the first white space; a line without any is skipped.
    auto words = split_unicode_whitespace(line);
    std::size_t digest_end = words.empty() || words.front().data() != line.data() ? 0 : words.front().size();
    if (!line.empty() && digest_end < line.size()) {
      std::string_view name = trim_unicode(line.substr(digest_end));
      while (!name.empty() && name.front() == '*') name.remove_prefix(1);
      if (name == file_name) {
        std::string_view digest = line.substr(0, digest_end);
        if (!is_hex_digest(digest)) return fail("镜像安装包摘要格式错误");
        std::string lower = ascii_lower(digest);
        if (found && *found != lower) return fail("镜像安装包摘要存在冲突");
        found = std::move(lower);
      }
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  if (!found) return fail("镜像尚未提供对应安装包的校验信息");
  return std::move(*found);
}

Result<ApprovedRelease> parse_macos_release(std::string_view label, std::string_view manifest_text,
                                            std::string_view checksums, std::string_view appcast_text) {
  const json manifest = json::parse(manifest_text, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return fail("镜像版本清单格式错误");
  const json& entry = field(field(field(manifest, "sources"), "macos"), label);

  auto feed = codex_mac_engine::appcast::parse_appcast(appcast_text);
  if (!feed) return fail("镜像更新清单格式错误: " + feed.error().display());
  const auto* item = feed->latest();
  if (!item) return fail("镜像暂无可用版本");

  // The manifest and the appcast disagree while the mirror is being updated.
  const json& short_version = field(entry, "bundleShortVersion");
  auto build = manifest_build(field(entry, "bundleVersion"));
  if (!short_version.is_string() || short_version.get_ref<const std::string&>() != item->short_version || !build ||
      *build != item->build)
    return fail("镜像版本信息正在同步，请稍后重试");

  auto archive_url = url::parse(item->enclosure.url);
  if (!archive_url) return fail("镜像更新地址无效");
  auto base = url::parse(mirror_base_url());
  if (archive_url->scheme() != "https" || !base || archive_url->host() != base->host())
    return fail("镜像更新来源不匹配");
  // The file name is the last path segment as written, escapes included; an empty one names no file.
  const auto& segments = archive_url->path_segments();
  if (segments.empty() || segments.back().empty()) return fail("镜像更新文件名无效");
  const std::string archive_name = segments.back();

  const std::string dmg_url = mirror_base_url() + (label == "x64" ? "/latest/mac-intel" : "/latest/mac-arm64");
  auto dmg_size = manifest_length(field(entry, "contentLength"));
  if (!dmg_size) return fail("镜像缺少安装包大小");

  auto dmg_digest = checksum(checksums, "Codex-mac-" + std::string(label) + ".dmg");
  if (!dmg_digest) return fail(dmg_digest.error());
  auto archive_digest = checksum(checksums, archive_name);
  if (!archive_digest) return fail(archive_digest.error());

  ApprovedRelease release;
  release.version = item->short_version;
  release.minimum_system_version = item->minimum_system_version.value_or("");
  release.disk_image = {dmg_url, *dmg_digest, std::nullopt, *dmg_size};
  release.update_archive = {item->enclosure.url, *archive_digest, item->enclosure.ed_signature,
                            item->enclosure.length};
  release.build = *build;
  if (auto ok = validate_artifact(release.disk_image); !ok) return fail(ok.error());
  if (auto ok = validate_artifact(release.update_archive); !ok) return fail(ok.error());

  if (release.build == 0 || !item->enclosure.ed_signature || item->enclosure.ed_signature->empty())
    return fail("镜像更新包信息不完整");
  return release;
}

}  // namespace oxtaven::chatgpt_release
