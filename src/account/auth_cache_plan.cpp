// Queries of the stash and the plans that change it.
#include "account/auth_cache.h"
#include "account/auth_cache_json.h"
#include "account/private_dirs.h"
#include "base/encoding.h"
#include "base/strict_json.h"

namespace oxtaven::auth_cache {
namespace {

constexpr const char* kIncomplete = "个人认证暂存不完整，请先恢复账号切换";

std::string preserved_name() { return std::string(kCacheDir) + "/preserved-" + uuid_v4() + ".auth"; }

Result<SavedAuth> saved_auth_of(const fs::path& file, std::string_view bytes) {
  auto permissions = auth_cache_permissions::capture(file);
  if (!permissions) return fail(permissions.error());
  return SavedAuth{hash(bytes), *permissions};
}

}  // namespace

Result<std::optional<SavedAuth>> state(const fs::path& codex_home) {
  auto state_path = checked_path(codex_home, kStateFile);
  if (!state_path) return fail(state_path.error());
  auto personal_path = checked_path(codex_home, kPersonalAuth);
  if (!personal_path) return fail(personal_path.error());

  auto record_bytes = read(*state_path);
  if (!record_bytes) return fail(record_bytes.error());
  std::optional<SavedAuth> record;
  if (*record_bytes) {
    auto parsed = strict_json::read<SavedAuth>(**record_bytes);
    if (!parsed) return fail("个人认证暂存记录损坏");
    record = std::move(*parsed);
  }
  auto personal = read(*personal_path);
  if (!personal) return fail(personal.error());

  if (!record && !*personal) return std::optional<SavedAuth>();
  if (!record || !*personal || hash(**personal) != record->hash) return fail(kIncomplete);
  return record;
}

Result<std::optional<std::string>> personal_auth(const fs::path& codex_home) {
  auto held = state(codex_home);
  if (!held) return fail(held.error());
  if (!*held) return std::optional<std::string>();
  return read(codex_home / kPersonalAuth);
}

Result<bool> active_login(const fs::path& codex_home) {
  auto bytes = read(codex_home / kAuthFile);
  if (!bytes) return fail(bytes.error());
  return *bytes && has_login(**bytes);
}

Result<std::optional<Transition>> prepare(const fs::path& codex_home, bool to_relay) {
  auto held = state(codex_home);
  if (!held) return fail(held.error());
  const fs::path auth_path = codex_home / kAuthFile;
  auto auth = read(auth_path);
  if (!auth) return fail(auth.error());
  const bool login = *auth && has_login(**auth);

  Transition plan;
  if (to_relay) {
    if (!login) return std::optional<Transition>();
    if (*held) return fail("检测到新的 ChatGPT 登录，请先切换到个人账号，再使用 Oxtaven");
    auto saved = saved_auth_of(auth_path, **auth);
    if (!saved) return fail(saved.error());
    plan.moves.push_back({std::string(kAuthFile), std::string(kPersonalAuth), *saved, true});
    plan.after = *saved;
  } else {
    if (!*held) return std::optional<Transition>();
    const Move restore{std::string(kPersonalAuth), std::string(kAuthFile), **held, false};
    if (!*auth) {
      plan.moves.push_back(restore);
    } else if (!login) {
      auto saved = saved_auth_of(auth_path, **auth);
      if (!saved) return fail(saved.error());
      plan.moves.push_back({std::string(kAuthFile), preserved_name(), *saved, true});
      plan.moves.push_back(restore);
    } else {
      // The login now in auth.json is newer than the stash: it stays, and the stash is put aside.
      plan.moves.push_back({std::string(kPersonalAuth), preserved_name(), **held, true});
    }
    plan.before = *held;
  }

  const fs::path cache_dir = codex_home / kCacheDir;
  if (!create_private_directories(codex_home, fs::path(kCacheDir))) return fail("无法创建个人认证暂存目录");
  if (auto r = auth_cache_permissions::protect(cache_dir); !r) return fail(r.error());
  return std::optional<Transition>(std::move(plan));
}

Result<std::optional<Transition>> sign_out(const fs::path& codex_home) {
  auto held = state(codex_home);
  if (!held) return fail(held.error());
  if (!*held) return std::optional<Transition>();
  Transition plan;
  plan.moves.push_back({std::string(kPersonalAuth), preserved_name(), **held, true});
  plan.before = *held;
  return std::optional<Transition>(std::move(plan));
}

}  // namespace oxtaven::auth_cache
