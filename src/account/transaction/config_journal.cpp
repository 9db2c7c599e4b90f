// The transaction journal `oxtaven-config-transaction.json`: compact JSON, written privately and
// then flushed again in place together with its folder.
#include <fcntl.h>
#include <unistd.h>

#include "account/auth_cache_json.h"
#include "account/transaction/config_transaction.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::real_codex_config {

inline auto json_record(strict_json::Tag<ConfigJournal>) {
  using J = ConfigJournal;
  return strict_json::record("ConfigJournal",
                             strict_json::field("original_config", &J::original_config, strict_json::or_default),
                             strict_json::field("original_auth", &J::original_auth, strict_json::or_default),
                             strict_json::field("writes_auth", &J::writes_auth, strict_json::or_default),
                             strict_json::field("committed", &J::committed),
                             strict_json::field("auth_cache", &J::auth_cache, strict_json::or_default),
                             strict_json::field("new_provider", &J::new_provider, strict_json::or_default));
}

std::string journal_text(const ConfigJournal& journal) {
  auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["original_config"] = text_or_null(journal.original_config);
  out["original_auth"] = text_or_null(journal.original_auth);
  out["writes_auth"] = journal.writes_auth;
  out["committed"] = journal.committed;
  out["auth_cache"] = journal.auth_cache ? auth_cache::to_json(*journal.auth_cache) : nlohmann::ordered_json(nullptr);
  out["new_provider"] = text_or_null(journal.new_provider);
  return out.dump();
}

Result<ConfigJournal> parse_journal(std::string_view text) { return strict_json::read<ConfigJournal>(text); }

Status write_journal(const fs::path& path, const ConfigJournal& journal) {
  std::string text;
  try {
    text = journal_text(journal);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto r = connect::write_private_file_atomic(path, text); !r) return fail("写入配置恢复记录失败: " + r.error());
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(os_error_text(errno));
  auto flushed = fs_ops::flush_fd(fd);
  ::close(fd);
  if (!flushed) return flushed;
  const fs::path folder = path.parent_path();
  if (folder.empty()) return fail("配置恢复记录路径无效");
  return fs_ops::flush_path(folder);
}

}  // namespace oxtaven::real_codex_config
