#include "shell/updater/feed.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>

#include "app_config/config_builder.h"
#include "base/encoding.h"
#include "base/strict_json.h"

namespace oxtaven::shell::updater {
namespace {

struct FeedRecord {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

constexpr auto json_record(strict_json::Tag<FeedRecord>) {
  return strict_json::record("UpdateFeed", strict_json::field("version", &FeedRecord::version),
                             strict_json::field("notes", &FeedRecord::notes),
                             strict_json::field("pub_date", &FeedRecord::pub_date),
                             strict_json::field("url", &FeedRecord::url),
                             strict_json::field("signature", &FeedRecord::signature));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numeric identifiers have no leading zeros, so the longer one is larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  }
  if (na != nb) return na ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

}  // namespace

std::string_view target_name() {
#ifdef __APPLE__
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view arch_name() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  std::string out(endpoint);
  const std::pair<std::string_view, std::string_view> names[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", current_version}};
  for (auto [name, value] : names) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
      out.replace(at, name.size(), value);
  }
  return out;
}

Result<FeedEntry> parse_feed(std::string_view body) {
  auto record = strict_json::read<FeedRecord>(body);
  if (!record) return fail("更新信息无效: " + record.error());
  FeedEntry entry;
  entry.version = record->version.starts_with('v') ? record->version.substr(1) : record->version;
  if (!app_config::parse_semantic_version(entry.version)) return fail("更新信息无效: 版本号 " + record->version);
  entry.notes = record->notes.value_or("");
  entry.pub_date = record->pub_date;
  auto url = boost::urls::parse_absolute_uri(record->url);
  if (!url || url->scheme() != "https" || !url->has_authority() || url->host().empty())
    return fail("更新信息无效: 下载地址必须是 HTTPS");
  entry.url = record->url;
  auto signature = base64_decode(record->signature);
  if (!signature) return fail("更新信息无效: 签名不是 Base64");
  entry.signature.assign(signature->begin(), signature->end());
  return entry;
}

int compare_versions(const app_config::SemanticVersion& a, const app_config::SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() && b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  std::string_view x = a.pre_release, y = b.pre_release;
  for (;;) {
    std::size_t dx = x.find('.'), dy = y.find('.');
    if (int c = compare_identifier(x.substr(0, dx), y.substr(0, dy)); c != 0) return c;
    if (dx == std::string_view::npos || dy == std::string_view::npos) {
      if (dx == dy) return 0;
      return dx == std::string_view::npos ? -1 : 1;
    }
    x.remove_prefix(dx + 1);
    y.remove_prefix(dy + 1);
  }
}

std::string url_file_name(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return {};
  std::string path = parsed->path();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace oxtaven::shell::updater
