#include "account/auth_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "account/auth_cache_json.h"
#include "base/files.h"
#include "support/codex_home_builder.h"
#include "support/temp_dir.h"

namespace oxtaven::auth_cache {
namespace {

using testing::CodexHomeBuilder;
using testing::LoginSpec;

constexpr const char* kNotJson = "not json {";
const std::regex kPreserved("backups-llm/managed-auth/preserved-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.auth");

class AuthCache : public ::testing::Test {
 protected:
  fs::path home() const { return dir_ / "codex"; }
  CodexHomeBuilder& build() { return builder_; }
  SavedAuth saved(std::string_view bytes, std::uint32_t mode) const { return {hash(bytes), {mode}}; }
  std::optional<std::string> file(std::string_view rel) const { return builder_.read(rel); }
  std::optional<mode_t> mode(std::string_view rel) const { return builder_.mode(rel); }

  Transition plan(bool to_relay) {
    auto t = prepare(home(), to_relay);
    EXPECT_TRUE(t.has_value()) << t.error();
    EXPECT_TRUE(t.has_value() && t->has_value());
    return t && *t ? **t : Transition{};
  }

  testing::TempDir dir_;
  CodexHomeBuilder builder_{dir_ / "codex"};
  const std::string login_ = testing::auth_json_text({});
  const std::string other_login_ = testing::auth_json_text({.email = "new@example.com", .account_id = "acct-2"});
};

TEST(AuthCacheBasics, HasLoginNeedsATokensObject) {
  struct Case {
    std::string_view bytes;
    bool login;
  };
  const Case cases[] = {
      {R"({"tokens":{}})", true},
      {R"({"tokens":{"id_token":"x"},"OPENAI_API_KEY":null})", true},
      {R"({"tokens":null})", false},
      {R"({"tokens":"x"})", false},
      {R"({"tokens":[]})", false},
      {R"({"OPENAI_API_KEY":"sk-1"})", false},
      {R"([{"tokens":{}}])", false},
      {"", false},
      {kNotJson, false},
      {R"({"tokens":{}} x)", false},
      {"\xEF\xBB\xBF{\"tokens\":{}}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_login(c.bytes), c.login) << c.bytes;
}

TEST(AuthCacheBasics, HashIsLowerHexSha256) {
  EXPECT_EQ(hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(AuthCache, CheckedPathAcceptsOnlyPlainCachePaths) {
  struct Case {
    std::string_view rel;
    bool ok;
  };
  const Case cases[] = {
      {"auth.json", true},
      {"backups-llm/managed-auth/state.json", true},
      {"backups-llm/managed-auth/./state.json", true},
      {"backups-llm/managed-auth//state.json", true},
      {"backups-llm/managed-auth", false},
      {"backups-llm//managed-auth/state.json", false},
      {"/auth.json", false},
      {"./auth.json", false},
      {"../auth.json", false},
      {"backups-llm/managed-auth/../../auth.json", false},
      {"config.toml", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = checked_path(home(), c.rel);
    EXPECT_EQ(r.has_value(), c.ok) << c.rel;
    if (r) {
      EXPECT_EQ(*r, home() / c.rel);
    } else {
      EXPECT_EQ(r.error(), "个人认证恢复路径无效");
    }
  }
}

TEST_F(AuthCache, SymbolicLinksBelowTheHomeStopEveryStashOperation) {
  build().login();
  fs::create_directories(dir_ / "elsewhere/managed-auth");
  fs::create_directory_symlink(dir_ / "elsewhere", home() / "backups-llm");
  const std::string link_error = "个人认证路径包含链接，已停止切换";
  EXPECT_EQ(checked_path(home(), kStateFile).error(), link_error);
  EXPECT_EQ(state(home()).error(), link_error);
  EXPECT_EQ(prepare(home(), true).error(), link_error);
  EXPECT_EQ(sign_out(home()).error(), link_error);
  EXPECT_EQ(personal_auth(home()).error(), link_error);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/managed-auth/personal.auth"));

  // The home itself may be a link.
  testing::TempDir other;
  CodexHomeBuilder real(other / "real");
  real.login();
  fs::create_directory_symlink(other / "real", other / "link");
  auto t = prepare(other / "link", true);
  ASSERT_TRUE(t && *t);
  ASSERT_TRUE((*t)->apply(other / "link"));
  EXPECT_EQ(real.read(kPersonalAuth), login_);
}

TEST_F(AuthCache, LinkedAuthJsonIsPlannedButNotMoved) {
  build().file("elsewhere.json", login_, 0600);
  fs::create_symlink(home() / "elsewhere.json", home() / "auth.json");
  Transition t = plan(true);
  EXPECT_EQ(t.apply(home()).error(), "个人认证路径包含链接，已停止切换");
  EXPECT_TRUE(fs::is_symlink(home() / "auth.json"));
  EXPECT_FALSE(file(kPersonalAuth));
}

TEST_F(AuthCache, NothingToPlan) {
  struct Case {
    std::optional<std::string> auth;
    bool stash;
    bool to_relay;
  };
  const Case cases[] = {
      {std::nullopt, false, true},
      {R"({"OPENAI_API_KEY":"sk-1"})", false, true},
      {R"({"tokens":null})", false, true},
      {R"({"tokens":"abc"})", false, true},
      {kNotJson, false, true},
      {login_, false, false},  // own direction without a stash
      {std::nullopt, false, false},
      {R"({"tokens":"abc"})", true, true},  // a stash is held but auth.json has no login
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    CodexHomeBuilder home(dir / "codex");
    if (c.auth) home.auth(*c.auth);
    if (c.stash) home.stash(other_login_);
    auto t = prepare(home.home(), c.to_relay);
    ASSERT_TRUE(t) << t.error();
    EXPECT_FALSE(t->has_value()) << c.auth.value_or("<none>");
    EXPECT_EQ(fs::exists(home.path("backups-llm")), c.stash);
  }
}

TEST_F(AuthCache, RelayStashMovesTheLoginAsideAndBack) {
  build().login({}, 0644);
  Transition t = plan(true);
  const SavedAuth record = saved(login_, 0100644);
  EXPECT_EQ(t, (Transition{{{"auth.json", std::string(kPersonalAuth), record, true}}, std::nullopt, record}));
  EXPECT_EQ(mode(kCacheDir), 0700u);
  EXPECT_EQ(mode("backups-llm"), 0700u);
  EXPECT_EQ(t.archives(home()), std::vector<fs::path>{});

  ASSERT_TRUE(t.apply(home()));
  EXPECT_FALSE(file("auth.json"));
  EXPECT_EQ(file(kPersonalAuth), login_);
  EXPECT_EQ(mode(kPersonalAuth), 0600u);
  EXPECT_EQ(mode(kStateFile), 0600u);
  EXPECT_EQ(file(kStateFile), R"({"hash":")" + record.hash + R"(","permissions":{"mode":33188}})");
  EXPECT_EQ(state(home()).value(), record);
  EXPECT_EQ(personal_auth(home()).value(), login_);
  EXPECT_FALSE(active_login(home()).value());

  // Applying again finds every move made and changes nothing.
  ASSERT_TRUE(t.apply(home()));
  EXPECT_EQ(file(kPersonalAuth), login_);

  ASSERT_TRUE(t.rollback(home()));
  EXPECT_EQ(file("auth.json"), login_);
  EXPECT_EQ(mode("auth.json"), 0644u);
  EXPECT_FALSE(file(kPersonalAuth));
  EXPECT_FALSE(file(kStateFile));
  ASSERT_TRUE(t.rollback(home()));
  EXPECT_EQ(file("auth.json"), login_);
}

TEST_F(AuthCache, OwnLoginPlans) {
  const SavedAuth stash = saved(login_, 0100640);
  struct Case {
    std::optional<std::string> auth;
    std::size_t moves;
    std::optional<std::string> auth_after;  // auth.json after apply
    bool preserves_auth;                     // the old auth.json is in the preserved file
    mode_t stash_mode_after_rollback;        // undoing auth.json's restore keeps its mode
  };
  const Case cases[] = {
      {std::nullopt, 1, login_, false, 0640},
      {"", 2, login_, true, 0640},
      {kNotJson, 2, login_, true, 0640},
      {R"({"OPENAI_API_KEY":"sk-own"})", 2, login_, true, 0640},
      {other_login_, 1, other_login_, false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth.value_or("<no auth.json>"));
    testing::TempDir dir;
    CodexHomeBuilder h(dir / "codex");
    h.stash(login_, stash.permissions.mode);
    if (c.auth) h.auth(*c.auth, 0604);
    auto planned = prepare(h.home(), false);
    ASSERT_TRUE(planned && *planned);
    const Transition t = **planned;
    ASSERT_EQ(t.moves.size(), c.moves);
    EXPECT_EQ(t.before, stash);
    EXPECT_EQ(t.after, std::nullopt);
    const Move& last = t.moves.back();
    EXPECT_EQ(last.from, kPersonalAuth);
    EXPECT_EQ(last.auth, stash);
    if (c.moves == 2) {
      EXPECT_EQ(t.moves[0], (Move{"auth.json", t.moves[0].to, saved(*c.auth, 0100604), true}));
      EXPECT_TRUE(std::regex_match(t.moves[0].to, kPreserved)) << t.moves[0].to;
      EXPECT_EQ(last.to, "auth.json");
      EXPECT_FALSE(last.private_destination);
      EXPECT_EQ(t.archives(h.home()), std::vector<fs::path>{h.home() / t.moves[0].to});
    } else if (c.auth) {
      EXPECT_TRUE(std::regex_match(last.to, kPreserved)) << last.to;
      EXPECT_TRUE(last.private_destination);
    } else {
      EXPECT_EQ(last.to, "auth.json");
    }

    ASSERT_TRUE(t.apply(h.home()));
    EXPECT_EQ(h.read("auth.json"), c.auth_after);
    EXPECT_FALSE(h.read(kPersonalAuth));
    EXPECT_FALSE(h.read(kStateFile));
    if (!c.auth) {  // the stashed file's own mode comes back
      EXPECT_EQ(h.mode("auth.json"), 0640u);
    }
    if (c.preserves_auth) {
      EXPECT_EQ(h.read(t.moves[0].to), c.auth);
    }
    EXPECT_EQ(state(h.home()).value(), std::nullopt);

    ASSERT_TRUE(t.rollback(h.home()));
    EXPECT_EQ(h.read("auth.json"), c.auth);
    if (c.auth) {
      EXPECT_EQ(h.mode("auth.json"), 0604u);
    }
    EXPECT_EQ(h.read(kPersonalAuth), login_);
    EXPECT_EQ(h.mode(kPersonalAuth), c.stash_mode_after_rollback);
    EXPECT_EQ(state(h.home()).value(), stash);
  }
}

TEST_F(AuthCache, SignOutPreservesTheStash) {
  EXPECT_EQ(sign_out(home()).value(), std::nullopt);
  build().stash(login_);
  auto planned = sign_out(home());
  ASSERT_TRUE(planned && *planned);
  const Transition t = **planned;
  ASSERT_EQ(t.moves.size(), 1u);
  EXPECT_TRUE(std::regex_match(t.moves[0].to, kPreserved));
  EXPECT_TRUE(t.moves[0].private_destination);
  EXPECT_EQ(t.before, saved(login_, 0100600));
  ASSERT_TRUE(t.apply(home()));
  EXPECT_EQ(file(t.moves[0].to), login_);
  EXPECT_EQ(state(home()).value(), std::nullopt);
}

TEST_F(AuthCache, TwoPlansChooseDifferentPreservedNames) {
  build().stash(login_).auth(other_login_);
  EXPECT_NE(plan(false).moves[0].to, plan(false).moves[0].to);
}

TEST_F(AuthCache, IncompleteOrDamagedStashIsRefused) {
  const std::string incomplete = "个人认证暂存不完整，请先恢复账号切换";
  struct Case {
    std::function<void(CodexHomeBuilder&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[&](CodexHomeBuilder& h) { h.file(kPersonalAuth, login_); }, incomplete},
      {[&](CodexHomeBuilder& h) { h.stash(login_).file(kPersonalAuth, login_ + " "); }, incomplete},
      {[&](CodexHomeBuilder& h) { h.stash(login_); fs::remove(h.path(kPersonalAuth)); }, incomplete},
      {[&](CodexHomeBuilder& h) { h.file(kStateFile, "{}"); }, "个人认证暂存记录损坏"},
      {[&](CodexHomeBuilder& h) {
         h.file(kStateFile, R"({"hash":"a","hash":"a","permissions":{"mode":1}})");
       }, "个人认证暂存记录损坏"},
      {[&](CodexHomeBuilder& h) { h.file(kStateFile, R"({"hash":"a","permissions":{"mode":-1}})"); },
       "个人认证暂存记录损坏"},
      {[&](CodexHomeBuilder& h) { fs::create_directories(h.path(kStateFile)); },
       "无法读取个人认证暂存，请检查文件权限"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    CodexHomeBuilder h(dir / "codex");
    h.auth(R"({"tokens":{}})");
    c.setup(h);
    const auto personal = h.read(kPersonalAuth);
    EXPECT_EQ(state(h.home()).error(), c.error);
    EXPECT_EQ(prepare(h.home(), false).error(), c.error);
    EXPECT_EQ(prepare(h.home(), true).error(), c.error);
    EXPECT_EQ(sign_out(h.home()).error(), c.error);
    EXPECT_EQ(personal_auth(h.home()).error(), c.error);
    EXPECT_EQ(h.read(kPersonalAuth), personal);
  }
}

TEST_F(AuthCache, RelaySwitchWithANewLoginWhileAStashIsHeld) {
  build().stash(login_).auth(other_login_);
  EXPECT_EQ(prepare(home(), true).error(), "检测到新的 ChatGPT 登录，请先切换到个人账号，再使用 Oxtaven");
}

TEST_F(AuthCache, ActiveLoginAndReadErrors) {
  EXPECT_FALSE(active_login(home()).value());
  build().auth(R"({"tokens":{}})");
  EXPECT_TRUE(active_login(home()).value());
  fs::remove(home() / "auth.json");
  fs::create_directory(home() / "auth.json");
  EXPECT_EQ(active_login(home()).error(), "无法读取个人认证暂存，请检查文件权限");
  EXPECT_EQ(read(home() / "missing").value(), std::nullopt);
  build().file("plain", "x");
  auto under_a_file = read(home() / "plain/x");
  ASSERT_FALSE(under_a_file);
  EXPECT_EQ(under_a_file.error(), "无法读取个人认证暂存，请检查文件权限");
}

TEST_F(AuthCache, MoveCheckedRefusesChangedOrConflictingFiles) {
  const Move move{"auth.json", std::string(kPersonalAuth), saved(login_, 0100600), true};
  const std::string changed = "个人认证文件已变化，已保留文件并停止恢复";
  EXPECT_EQ(move_checked(home(), move, false).error(), changed);  // neither exists
  build().auth(other_login_);
  EXPECT_EQ(move_checked(home(), move, false).error(), changed);  // source hash differs
  build().auth(login_).file(kPersonalAuth, login_);
  EXPECT_EQ(move_checked(home(), move, false).error(), changed);  // both exist
  EXPECT_EQ(file("auth.json"), login_);
  fs::remove(home() / "auth.json");
  build().file(kPersonalAuth, other_login_);
  EXPECT_EQ(move_checked(home(), move, false).error(), changed);  // done, but with other content
}

// Codex writes a new login to auth.json between the check and the rename of a switch back to the
// own login: the rename never replaces it, and the refusal says the file changed.
TEST_F(AuthCache, AFileAppearingBeforeTheRenameIsNeverReplaced) {
  build().stash(login_);
  const Transition t = plan(false);
  ASSERT_EQ(t.moves.size(), 1u);
  fs_ops::set_fault_hook([&](std::string_view step, const fs::path& path) {
    if (step == "rename" && path == home() / "auth.json" && !fs::exists(path)) build().auth(other_login_);
    return 0;
  });
  auto applied = t.apply(home());
  fs_ops::set_fault_hook(nullptr);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "个人认证文件已变化，已保留文件并停止恢复");
  EXPECT_EQ(file("auth.json"), other_login_);
  EXPECT_EQ(file(kPersonalAuth), login_);
}

// Each cache folder made on the way to the stash is flushed into its parent, so a power cut
// cannot make a stashed login unreachable; a failed flush stops the plan.
TEST_F(AuthCache, NewCacheFoldersAreFlushed) {
  build().login();
  int flushes = 0;
  fs_ops::set_fault_hook([&](std::string_view step, const fs::path&) {
    if (step == "flush") ++flushes;
    return 0;
  });
  EXPECT_TRUE(prepare(home(), true));
  EXPECT_EQ(flushes, 2);  // backups-llm in the home, managed-auth in backups-llm
  flushes = 0;
  EXPECT_TRUE(prepare(home(), true));
  EXPECT_EQ(flushes, 0);  // nothing new to flush
  fs::remove_all(home() / "backups-llm");
  fs_ops::set_fault_hook([](std::string_view step, const fs::path&) { return step == "flush" ? EIO : 0; });
  auto failed = prepare(home(), true);
  fs_ops::set_fault_hook(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "无法创建个人认证暂存目录");
}

TEST_F(AuthCache, MoveAlreadyMadeOnlyResetsTheMode) {
  const Move move{"auth.json", std::string(kPersonalAuth), saved(login_, 0100644), true};
  build().file(kPersonalAuth, login_, 0666);
  ASSERT_TRUE(move_checked(home(), move, false));
  EXPECT_EQ(mode(kPersonalAuth), 0600u);
  EXPECT_FALSE(file("auth.json"));
}

TEST_F(AuthCache, ReverseMovesSetTheDestinationMode) {
  struct Case {
    Move move;
    mode_t source_mode;
    std::optional<mode_t> destination_mode;
    std::optional<std::string> error;
  };
  const std::string preserved = std::string(kCacheDir) + "/preserved-x.auth";
  const Case cases[] = {
      // Undoing the stash: auth.json gets its recorded mode back.
      {{"auth.json", std::string(kPersonalAuth), saved(login_, 0100640), true}, 0600, 0640, std::nullopt},
      // Undoing a private move into the cache: the source place is private again.
      {{std::string(kPersonalAuth), preserved, saved(login_, 0100644), true}, 0644, 0600, std::nullopt},
      // Undoing the restore of personal.auth to auth.json: the mode stays as it is.
      {{std::string(kPersonalAuth), "auth.json", saved(login_, 0100600), false}, 0604, 0604, std::nullopt},
      // A recorded mode of another file type cannot be restored.
      {{"auth.json", std::string(kPersonalAuth), saved(login_, 040700), true}, 0600, std::nullopt,
       "个人认证文件权限恢复后校验失败"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    CodexHomeBuilder h(dir / "codex");
    fs::create_directories(h.path(kCacheDir));
    h.file(c.move.to, login_, c.source_mode);
    auto r = move_checked(h.home(), c.move, true);
    EXPECT_EQ(r.has_value(), !c.error) << c.move.from << " " << (r ? "" : r.error());
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    }
    EXPECT_EQ(h.read(c.move.from), login_);
    if (c.destination_mode) {
      EXPECT_EQ(h.mode(c.move.from), *c.destination_mode) << c.move.from;
    }
  }
}

TEST_F(AuthCache, RollbackOfAPartlyAppliedSwitchUndoesOnlyWhatHappened) {
  build().stash(login_).auth(kNotJson, 0644);
  Transition t = plan(false);
  ASSERT_EQ(t.moves.size(), 2u);
  ASSERT_TRUE(move_checked(home(), t.moves[0], false));  // auth.json put aside, stash not yet back
  ASSERT_TRUE(t.rollback(home()));
  EXPECT_EQ(file("auth.json"), kNotJson);
  EXPECT_EQ(mode("auth.json"), 0644u);
  EXPECT_EQ(file(kPersonalAuth), login_);
  EXPECT_FALSE(file(t.moves[0].to));
  EXPECT_EQ(state(home()).value(), saved(login_, 0100600));

  // Nothing applied at all: auth.json still holds the content the first move planned to take.
  ASSERT_TRUE(t.rollback(home()));
  EXPECT_EQ(file("auth.json"), kNotJson);
}

TEST_F(AuthCache, RollbackStopsAtUnplannedContent) {
  build().login();
  Transition t = plan(true);
  ASSERT_TRUE(t.apply(home()));
  build().auth(other_login_);  // Codex signed in again meanwhile
  EXPECT_EQ(t.rollback(home()).error(), "个人认证文件已变化，已保留文件并停止恢复");
  EXPECT_EQ(file("auth.json"), other_login_);
  EXPECT_EQ(file(kPersonalAuth), login_);

  fs::remove(home() / "auth.json");
  build().file(kPersonalAuth, other_login_);
  EXPECT_EQ(t.rollback(home()).error(), "个人认证恢复目标发生变化，已保留恢复记录");
  fs::remove(home() / kPersonalAuth);
  EXPECT_EQ(t.rollback(home()).error(), "个人认证文件发生变化，已保留恢复记录");
  build().auth(other_login_);
  EXPECT_EQ(t.rollback(home()).error(), "个人认证文件发生变化，已保留恢复记录");
}

TEST_F(AuthCache, SaveStateWritesOrRemovesTheRecord) {
  fs::create_directories(home() / kCacheDir);
  ASSERT_TRUE(Transition::save_state(home(), std::nullopt));
  ASSERT_TRUE(Transition::save_state(home(), saved("x", 0100600)));
  EXPECT_EQ(mode(kStateFile), 0600u);
  ASSERT_TRUE(Transition::save_state(home(), std::nullopt));
  EXPECT_FALSE(fs::exists(home() / kStateFile));
  fs::create_directories(home() / kStateFile / "inside");
  EXPECT_EQ(Transition::save_state(home(), std::nullopt).error(), "无法更新认证暂存状态");
  EXPECT_EQ(Transition::save_state(home(), saved("x", 1)).error(), "无法保存认证暂存状态");
}

TEST(AuthCacheJson, WritesCompactlyInFieldOrder) {
  const SavedAuth a{std::string(64, 'a'), {33152}};
  const Transition t{{{"auth.json", std::string(kPersonalAuth), a, true}}, std::nullopt, a};
  const std::string text = to_json(t).dump();
  EXPECT_EQ(text,
            R"({"moves":[{"from":"auth.json","to":"backups-llm/managed-auth/personal.auth","auth":{"hash":")" +
                a.hash + R"(","permissions":{"mode":33152}},"private_destination":true}],"before":null,"after":{"hash":")" +
                a.hash + R"(","permissions":{"mode":33152}}})");
  EXPECT_EQ(strict_json::read<Transition>(text).value(), t);
}

TEST(AuthCacheJson, ReadsStrictly) {
  EXPECT_EQ(strict_json::read<Transition>(R"({"moves":[],"extra":1})").value(), Transition{});
  struct Case {
    std::string_view text;
    std::string_view error_start;
  };
  const Case cases[] = {
      {R"({"before":null})", "missing field `moves`"},
      {R"({"moves":[],"moves":[]})", "duplicate field `moves`"},
      {R"({"moves":[{"from":"a","to":"b","auth":{"hash":"h","permissions":{}},"private_destination":true}]})",
       "missing field `mode`"},
      {R"({"moves":[{"from":"a","to":"b","auth":{"hash":"h","permissions":{"mode":1}}}]})",
       "missing field `private_destination`"},
      {"5", "invalid type: integer `5`, expected struct Transition"},
      {R"({"moves":[1]})", "invalid type: integer `1`, expected struct Move"},
      {R"({"moves":[],"after":{"hash":"h","permissions":"x"}})", "invalid type: string \"x\", expected struct Permissions"},
  };
  for (const auto& c : cases) {
    auto r = strict_json::read<Transition>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_THAT(r.error(), ::testing::StartsWith(std::string(c.error_start))) << c.text;
  }
}

}  // namespace
}  // namespace oxtaven::auth_cache
