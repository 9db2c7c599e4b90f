#include "locale_proxy/pac_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/text.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr std::string_view kLocalePrefix = "locale-";
constexpr std::string_view kOriginalPrefix = "original-";
constexpr std::string_view kPacSuffix = ".pac";

bool hex_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

struct Candidate {
  std::string stem;
  std::filesystem::file_time_type time;
};

}  // namespace

std::string locale_file_name(std::string_view d) { return std::string(kLocalePrefix) + std::string(d) + ".pac"; }
std::string original_file_name(std::string_view d) { return std::string(kOriginalPrefix) + std::string(d) + ".pac"; }

Status atomic_write(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomic(target, bytes, 0600);
}

void prune_cache(const std::filesystem::path& folder, const std::set<std::string>& referenced, std::size_t keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<Candidate> candidates;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code type_ec;
    // symlink_status: a link planted under a cache name is never followed or counted.
    auto status = entry.symlink_status(type_ec);
    if (type_ec || !std::filesystem::is_regular_file(status)) continue;
    std::string name = utf8_lossy(entry.path().filename().native());
    if (name.size() != kLocalePrefix.size() + 64 + kPacSuffix.size() || !name.starts_with(kLocalePrefix) ||
        !name.ends_with(kPacSuffix)) {
      continue;
    }
    std::string stem = name.substr(kLocalePrefix.size(), 64);
    if (!hex_digits(stem)) continue;
    std::error_code time_ec;
    auto time = entry.last_write_time(time_ec);
    if (time_ec) time = std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    candidates.push_back({std::move(stem), time});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.stem > b.stem;
  });
  std::set<std::string> keep_set = referenced;
  for (std::size_t i = 0; i < candidates.size() && i < keep; ++i) keep_set.insert(candidates[i].stem);
  for (const auto& c : candidates) {
    if (keep_set.contains(c.stem)) continue;
    ::unlink((folder / locale_file_name(c.stem)).c_str());
    ::unlink((folder / original_file_name(c.stem)).c_str());
  }
}

}  // namespace oxtaven::macos_proxy_runtime
