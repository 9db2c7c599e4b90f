#include "platform/run_permission_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace oxtaven::platform::linux_detail {

namespace {

// The status file lists every supplementary group; 65536 of them in decimal still fit.
constexpr std::size_t kMaxStatusBytes = 1 << 20;

std::optional<std::string> read_status(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  bool complete = false;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    if (text.size() + static_cast<std::size_t>(n) > kMaxStatusBytes) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!complete) return std::nullopt;
  return text;
}

// The whole line that starts with `key` ("Uid:"), without the key.
std::optional<std::string_view> line_after(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with(key)) return line.substr(key.size());
    at = end + 1;
  }
  return std::nullopt;
}

// Decimal ids separated by blanks; nothing when anything else stands between them.
template <class Id>
std::optional<std::vector<Id>> ids_in(std::string_view text) {
  std::vector<Id> ids;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size()) return ids;
    Id id{};
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), id);
    if (ec != std::errc()) return std::nullopt;
    ids.push_back(id);
    at = static_cast<std::size_t>(end - text.data());
    if (at < text.size() && text[at] != ' ' && text[at] != '\t') return std::nullopt;
  }
}

// Whether `uid` (with `gids`) may search this folder or execute this file.
bool may_pass(const struct stat& st, uid_t uid, const std::vector<gid_t>& gids) {
  if (uid == 0) return S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0;
  mode_t bits = st.st_mode;
  if (st.st_uid == uid) {
    bits >>= 6;
  } else if (std::find(gids.begin(), gids.end(), st.st_gid) != gids.end()) {
    bits >>= 3;
  }
  return (bits & 1) != 0;
}

}  // namespace

std::optional<ProcessIdentity> process_identity(pid_t pid) {
  auto status = read_status(pid);
  if (!status) return std::nullopt;
  auto uid_line = line_after(*status, "Uid:");
  auto gid_line = line_after(*status, "Gid:");
  auto groups_line = line_after(*status, "Groups:");
  if (!uid_line || !gid_line || !groups_line) return std::nullopt;
  auto uids = ids_in<uid_t>(*uid_line);
  auto gids = ids_in<gid_t>(*gid_line);
  auto groups = ids_in<gid_t>(*groups_line);
  if (!uids || !gids || !groups || uids->size() != 4 || gids->size() != 4) return std::nullopt;
  gids->insert(gids->end(), groups->begin(), groups->end());
  return ProcessIdentity{std::move(*uids), std::move(*gids)};
}

std::optional<std::filesystem::path> runnable_by(const ProcessIdentity& identity, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  if (ec || !resolved.is_absolute()) return std::nullopt;
  // Every folder from the root down, then the file itself.
  std::vector<struct stat> chain;
  std::filesystem::path prefix;
  for (const auto& part : resolved) {
    prefix /= part;
    struct stat st{};
    if (::lstat(prefix.c_str(), &st) != 0) return std::nullopt;
    chain.push_back(st);
  }
  if (chain.empty() || !S_ISREG(chain.back().st_mode)) return std::nullopt;
  if (!std::all_of(chain.begin(), chain.end() - 1, [](const struct stat& st) { return S_ISDIR(st.st_mode); }))
    return std::nullopt;
  for (uid_t uid : identity.uids) {
    if (std::all_of(chain.begin(), chain.end(), [&](const struct stat& st) { return may_pass(st, uid, identity.gids); }))
      return resolved;
  }
  return std::nullopt;
}

}  // namespace oxtaven::platform::linux_detail
