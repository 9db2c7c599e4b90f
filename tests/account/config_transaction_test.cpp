// The configuration pair transaction through its users: the relay write, the way back, the
// sign-out, recovery of what a journal left, and the lock.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "account/auth_cache.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_journal.h"
#include "account/toml/config_toml.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/own_account.h"
#include "account/transaction/relay_write.h"
#include "base/encoding.h"
#include "base/files.h"
#include "support/codex_home_builder.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::real_codex_config {
namespace {

using testing::CodexHomeBuilder;
using testing::LoginSpec;
namespace variants = testing::config_variants;

const std::string kToken = "oxt_device_abc123";
const std::string kTemplate = testing::relay_template_text();


std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& home) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(home).string());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Home {
  testing::TempDir dir;
  CodexHomeBuilder b{dir / ".codex"};
  fs::path path() const { return b.home(); }
};

TEST(RelayWrite, IntoAnEmptyHome) {
  Home h;
  std::vector<ConfigJournal> journals;
  auto backups = write_config_pair(h.path(), kTemplate, "  " + kToken + " ", "100");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_TRUE(backups->empty());
  auto config = h.b.read("config.toml");
  ASSERT_TRUE(config);
  EXPECT_NE(config->find("experimental_bearer_token = \"" + kToken + "\""), std::string::npos) << *config;
  EXPECT_FALSE(h.b.read("auth.json"));
  EXPECT_FALSE(h.b.read(kJournalFile));
  EXPECT_EQ(h.b.read(kOriginalAccountFile),
            "{\n  \"model\": null,\n  \"model_provider\": null,\n  \"openai_api_key\": null\n}");
  EXPECT_EQ(mode_of(h.path() / kOriginalAccountFile), 0600u);
  EXPECT_EQ(mode_of(h.path() / kBackupDir), 0700u);
  EXPECT_EQ(mode_of(h.path() / kLockFile), 0600u);
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), true);
  auto status = account_status(h.path(), kRelayProvider);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_json().dump(), R"({"mode":"oxtaven","ownLogin":false,"ownAccountName":null})");
}

TEST(RelayWrite, IntoAnOwnHomeKeepsEverythingElseAndTheWayBackRestoresIt) {
  Home h;
  const std::string own = "locale_override = \"zh-CN\"\n" + std::string(variants::kOwn);
  h.b.config(own);
  h.b.file("auth.json", R"({"OPENAI_API_KEY":"sk-own"})");
  auto backups = write_config_pair(h.path(), kTemplate, kToken, "100");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_EQ(names(*backups, h.path()), std::vector<std::string>{"backups-llm/config.toml.100"});
  EXPECT_EQ(h.b.read("backups-llm/config.toml.100"), own);
  EXPECT_EQ(mode_of(h.path() / "backups-llm/config.toml.100"), 0600u);
  const auto config = *h.b.read("config.toml");
  EXPECT_NE(config.find("# Codex settings\n"), std::string::npos);
  EXPECT_NE(config.find("[profiles.fast]\nmodel = \"o4-mini\"\n"), std::string::npos);
  EXPECT_NE(config.find("model = \"gpt-6-luna\"  # the default model\n"), std::string::npos) << config;
  EXPECT_EQ(config.find("locale_override"), std::string::npos);
  EXPECT_EQ(h.b.read("auth.json"), R"({"OPENAI_API_KEY":"sk-own"})");
  EXPECT_EQ(h.b.read(kOriginalAccountFile),
            "{\n  \"model\": \"o3\",\n  \"model_provider\": \"openai\",\n  \"openai_api_key\": \"sk-own\"\n}");

  // A second write keeps the saved own settings and adds its own backup.
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "200")), "ok");
  EXPECT_EQ(h.b.read(kOriginalAccountFile)->find("\"o3\""), 13u);
  EXPECT_TRUE(h.b.read("backups-llm/config.toml.200"));

  ASSERT_EQ(testing::outcome(restore_own_account(h.path(), kRelayProvider, "300")), "ok");
  const auto back = *h.b.read("config.toml");
  EXPECT_NE(back.find("model = \"o3\"  # the default model\n"), std::string::npos) << back;
  EXPECT_NE(back.find("model_provider = \"openai\"\n"), std::string::npos) << back;
  EXPECT_NE(back.find("[model_providers.Oxtaven]"), std::string::npos) << "the relay table stays";
  EXPECT_EQ(account_status(h.path(), kRelayProvider)->mode, "own");
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), false);
}

TEST(RelayWrite, ALoggedInHomeHasItsLoginKeptAsideAndBroughtBack) {
  Home h;
  h.b.config(variants::kOwn).login(LoginSpec{.email = " me@example.com "}, 0640);
  const auto login = *h.b.read("auth.json");
  auto backups = write_config_pair(h.path(), kTemplate, kToken, "100");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_FALSE(h.b.read("auth.json"));
  EXPECT_EQ(h.b.read(auth_cache::kPersonalAuth), login);
  EXPECT_FALSE(h.b.read("backups-llm/auth.json.100"));
  auto status = account_status(h.path(), kRelayProvider);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->to_json().dump(), R"({"mode":"oxtaven","ownLogin":true,"ownAccountName":"me@example.com"})");
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), true);

  ASSERT_EQ(testing::outcome(restore_own_account(h.path(), kRelayProvider, "200")), "ok");
  EXPECT_EQ(h.b.read("auth.json"), login);
  EXPECT_EQ(mode_of(h.path() / "auth.json"), 0640u);
  EXPECT_EQ(account_status(h.path(), kRelayProvider)->to_json().dump(),
            R"({"mode":"own","ownLogin":true,"ownAccountName":"me@example.com"})");
}

// A home with more threads than the descriptors a macOS app starts with (soft limit 256, at most
// OPEN_MAX = 10240 by raising it): the relay write and the way back go through, in batches even
// where no raise is possible, and the login comes back. A process left with no room refuses
// before anything changes. Each step runs in a child with those limits.
TEST(RelayWrite, MoreThreadsThanDescriptorsSwitchBothWays) {
  constexpr std::size_t kThreads = 300;
  testing::HomeSpec spec;
  for (std::size_t i = 0; i < kThreads; ++i)
    spec.threads.push_back({.id = "t-" + std::to_string(i), .provider = "openai", .turns = 1, .line_bytes = 40});
  struct Case {
    const char* name;
    rlim_t soft, hard;
    std::string relay;  // its outcome; the way back follows a relay write that went through
  };
  const std::string refused = "可打开的文件数不足，账号未切换，请关闭部分程序后重试";
  const Case cases[] = {
      {"a macOS app's limits", 256, 10240, "ok"},
      {"no raise possible", 256, 256, "ok"},
      {"no room at all", 40, 40, refused},
  };
  const auto count = [](const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const auto& c : cases) {
    Home h;
    testing::make_codex_home(h.path(), spec);
    h.b.config(variants::kOwn).login();
    const auto login = h.b.read("auth.json");
    // Runs `step` in a child under the case's limits; the child's outcome comes back as its status.
    const auto limited = [&](const std::function<std::string()>& step, const std::string& expected) {
      return testing::run_in_child([&] {
        const rlimit limits{c.soft, c.hard};
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(3);
        const std::string got = step();
        if (got != expected) std::fprintf(stderr, "%s: %s\n", c.name, got.c_str());
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        if (c.hard == 10240 && now.rlim_cur != 10240) ::_exit(4);  // raised up front to what is accepted
        ::_exit(got == expected ? 0 : 1);
      });
    };
    ASSERT_EQ(limited([&] { return testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")); }, c.relay),
              0)
        << c.name;
    const std::string relayed = testing::dump_index(h.path());
    if (c.relay != "ok") {
      EXPECT_EQ(h.b.read("config.toml"), std::string(variants::kOwn)) << c.name;
      EXPECT_EQ(h.b.read("auth.json"), login) << c.name;
      EXPECT_FALSE(h.b.read(kOriginalAccountFile)) << c.name;
      EXPECT_EQ(count(relayed, "'Oxtaven'"), 0u) << c.name;
      EXPECT_FALSE(fs::exists(h.path() / thread_provider::kJournalName)) << c.name;
      continue;
    }
    EXPECT_EQ(count(relayed, "'openai'"), 0u) << c.name;
    EXPECT_EQ(count(relayed, "'Oxtaven'"), kThreads) << c.name;
    EXPECT_FALSE(h.b.read("auth.json")) << c.name;
    ASSERT_EQ(limited([&] { return testing::outcome(restore_own_account(h.path(), kRelayProvider, "2")); }, "ok"), 0)
        << c.name;
    EXPECT_EQ(count(testing::dump_index(h.path()), "'openai'"), kThreads) << c.name;
    EXPECT_EQ(h.b.read("auth.json"), login) << c.name;
    EXPECT_EQ(account_status(h.path(), kRelayProvider)->mode, "own") << c.name;
  }
}

TEST(RelayWrite, ALegacyKeyIsCleanedFirstWithItsOwnBackups) {
  Home h;
  h.b.config(variants::kOwn).file("auth.json", "{\"zeta\":1,\"OPENAI_API_KEY\":\"" + kToken + "\",\"alpha\":true}");
  auto backups = write_config_pair(h.path(), kTemplate, kToken, "100");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_EQ(names(*backups, h.path()),
            (std::vector<std::string>{"backups-llm/config.toml.100-legacy", "backups-llm/auth.json.100-legacy",
                                      "backups-llm/config.toml.100"}));
  EXPECT_EQ(h.b.read("auth.json"), "{\n  \"alpha\": true,\n  \"zeta\": 1\n}\n");
  EXPECT_NE(h.b.read(kOriginalAccountFile)->find("\"openai_api_key\": null"), std::string::npos);
}

TEST(RelayWrite, RefusalsLeaveTheFilesAlone) {
  Home h;
  h.b.config(variants::kInlineProviders);
  EXPECT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ChatGPT provider 配置格式无效");
  EXPECT_EQ(h.b.read("config.toml"), std::string(variants::kInlineProviders));

  Home bad;
  bad.b.config(variants::kOwn);
  EXPECT_EQ(testing::outcome(write_config_pair(bad.path(), "model = ", kToken, "1")), "Oxtaven 配置模板无效");
  EXPECT_EQ(testing::outcome(write_config_pair(bad.path(), "model = \"m\"\nmodel_provider = 5\n", kToken, "1")),
            "Oxtaven provider 配置无效");

  // An integer in the provider table never verifies: the write rolls back with exactly that text.
  const std::string with_integer = kTemplate + "request_max_retries = 4\n";
  EXPECT_EQ(testing::outcome(write_config_pair(bad.path(), with_integer, kToken, "2")), "Oxtaven 配置写入后校验失败");
  EXPECT_EQ(bad.b.read("config.toml"), std::string(variants::kOwn));
  EXPECT_FALSE(bad.b.read(kJournalFile));
  Home empty;
  EXPECT_EQ(testing::outcome(write_config_pair(empty.path(), with_integer, kToken, "2")), "Oxtaven 配置写入后校验失败");
  EXPECT_FALSE(empty.b.read("config.toml"));
}

TEST(RelayWrite, IsConfiguredComparesValuesNotFormatting) {
  Home h;
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  const auto written = *h.b.read("config.toml");
  h.b.config("# mine\n" + written);
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), true);
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken + "x"), false);
  h.b.config("locale_override = \"zh\"\n" + written);
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), false);
  h.b.config(written).file(std::string(kJournalFile), "{}");
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), false);
  std::filesystem::remove(h.path() / kJournalFile);
  h.b.login();
  EXPECT_EQ(is_configured(h.path(), kTemplate, kToken), false);
}

TEST(SignOut, RemovesTheLoginKeepsTheRestAndForgetsWhenAsked) {
  Home h;
  h.b.config(variants::kOwn).login(LoginSpec{.api_key = "sk-own"});
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  ASSERT_EQ(testing::outcome(restore_own_account(h.path(), kRelayProvider, "2")), "ok");
  auto backups = sign_out_own_account(h.path(), kRelayProvider, "3", false);
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_EQ(h.b.read("auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-own\"\n}\n");
  EXPECT_TRUE(h.b.read("backups-llm/auth.json.3"));
  EXPECT_TRUE(h.b.read(kOriginalAccountFile));
  EXPECT_EQ(account_status(h.path(), kRelayProvider)->to_json().dump(),
            R"({"mode":"own","ownLogin":false,"ownAccountName":null})");

  // Nothing left to sign out: nothing written, but forget still removes the saved settings.
  auto again = sign_out_own_account(h.path(), kRelayProvider, "4", true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_FALSE(h.b.read("backups-llm/config.toml.4"));
  EXPECT_FALSE(h.b.read(kOriginalAccountFile));
  // Without saved settings the way back drops the relay's model keys.
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "5")), "ok");
  std::filesystem::remove(h.path() / kOriginalAccountFile);
  ASSERT_EQ(testing::outcome(restore_own_account(h.path(), kRelayProvider, "6")), "ok");
  const auto config = *h.b.read("config.toml");
  EXPECT_TRUE(config.starts_with("# Codex settings\napproval_policy = \"on-request\"\n\n[profiles.fast]\n")) << config;
  EXPECT_EQ(config.find("model_provider ="), std::string::npos) << config;
}

TEST(SignOut, AStashedLoginIsPutAsideWhileTheRelayStays) {
  Home h;
  h.b.config(variants::kOwn).login();
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  ASSERT_EQ(testing::outcome(sign_out_own_account(h.path(), kRelayProvider, "2", false)), "ok");
  EXPECT_EQ(account_status(h.path(), kRelayProvider)->to_json().dump(),
            R"({"mode":"oxtaven","ownLogin":false,"ownAccountName":null})");
}

TEST(OwnAccount, EmptyHomeStatusAndWayBack) {
  Home h;
  EXPECT_EQ(account_status(h.path(), kRelayProvider)->to_json().dump(),
            R"({"mode":"none","ownLogin":false,"ownAccountName":null})");
  auto backups = restore_own_account(h.path(), kRelayProvider, "1");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_TRUE(backups->empty());
  EXPECT_EQ(testing::read_tree(h.path()).size(), 1u) << "only the lock file";
}

TEST(OwnAccount, TheWayBackCleansALegacyKeyInItsOwnCommit) {
  Home h;
  h.b.config(variants::kOwn).file("auth.json", R"({"OPENAI_API_KEY":"sk-own"})");
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  h.b.file("auth.json", "{\"OPENAI_API_KEY\":\"" + kToken + "\",\"b\":1}");
  auto backups = restore_own_account(h.path(), kRelayProvider, "2");
  ASSERT_TRUE(backups) << backups.error();
  EXPECT_EQ(names(*backups, h.path()),
            (std::vector<std::string>{"backups-llm/config.toml.2", "backups-llm/auth.json.2"}));
  EXPECT_EQ(h.b.read("auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-own\",\n  \"b\": 1\n}\n");
}

// A link planted at `backups-llm` is never followed: the own settings are not read through it
// and nothing is written there.
TEST(OwnAccount, APlantedBackupsLinkIsNeverFollowed) {
  Home h;
  h.b.config(variants::kOwn);
  const fs::path elsewhere = h.dir / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string planted = R"({"model":"planted","model_provider":"planted","openai_api_key":null})";
  ASSERT_TRUE(fs_ops::write_new_file(elsewhere / "original-account.json", planted, 0600));
  fs::create_directory_symlink(elsewhere, h.path() / kBackupDir);
  auto loaded = load_original_account(h.path());
  ASSERT_FALSE(loaded) << "read through the link";
  EXPECT_TRUE(loaded.error().starts_with("读取 ChatGPT 配置失败: ")) << loaded.error();
  EXPECT_NE(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  EXPECT_EQ(testing::read_tree(elsewhere), (std::map<std::string, std::string>{{"original-account.json", planted}}));
  EXPECT_EQ(h.b.read("config.toml"), std::string(variants::kOwn));
}

TEST(OwnAccount, EmailFromIdentityToken) {
  auto token_with = [](std::string_view payload) {
    return "h." + base64_encode(payload, Base64Alphabet::Url, Base64Padding::Omitted) + ".s";
  };
  const std::string long_mail = std::string(250, 'a') + "@b.cd";
  struct Case {
    std::string token;
    std::optional<std::string> email;
  };
  const Case cases[] = {
      {testing::identity_token("a@b.example"), "a@b.example"},
      {"h." + base64_encode(std::string(R"({"email":"p@q"})"), Base64Alphabet::Url, Base64Padding::Required), "p@q"},
      {token_with(R"({"email":"  x y@z\u3000"})"), "x y@z"},
      {"h." + base64_encode(std::string(R"({"email":"solo@x"})"), Base64Alphabet::Url, Base64Padding::Omitted),
       "solo@x"},
      {"nodots", std::nullopt},
      {"h.!!!.s", std::nullopt},
      {token_with("not json"), std::nullopt},
      {token_with(R"({"email":"no-at"})"), std::nullopt},
      {token_with(R"({"email":"  "})"), std::nullopt},
      {token_with(R"({"email":"a@b\u0007"})"), std::nullopt},
      {token_with(R"({"email":")" + long_mail + "\"}"), std::nullopt},
      {token_with(R"({"email":5})"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(email_from_identity_token(c.token), c.email) << c.token;
}

TEST(ConfigJournal, ExactBytesAndLenientRead) {
  ConfigJournal j;
  j.original_config = base64_encode(std::string("a = 1\n"));
  j.writes_auth = false;
  EXPECT_EQ(journal_text(j),
            R"({"original_config":"YSA9IDEK","original_auth":null,"writes_auth":false,"committed":false,"auth_cache":null,"new_provider":null})");
  j.new_provider = "Oxtaven";
  EXPECT_EQ(parse_journal(journal_text(j))->new_provider, "Oxtaven");
  auto read = parse_journal(R"({"committed":true})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->writes_auth);
  EXPECT_TRUE(read->committed);
  EXPECT_FALSE(read->original_config);
  EXPECT_FALSE(read->new_provider);
  EXPECT_FALSE(parse_journal(R"({"writes_auth":true})"));
  EXPECT_FALSE(parse_journal(R"({"committed":true,"committed":true})"));
}

TEST(Recovery, JournalStates) {
  // Uncommitted, writes_auth missing, original_auth null: both files go back, auth.json removed.
  Home h;
  h.b.config("model = \"new\"\n").file("auth.json", "{}");
  h.b.file(std::string(kJournalFile),
           R"({"original_config":")" + base64_encode(std::string("model = \"old\"\n")) + R"(","committed":false})");
  ASSERT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "ok");
  EXPECT_EQ(h.b.read("backups-llm/config.toml.1"), "model = \"old\"\n");
  EXPECT_FALSE(h.b.read("auth.json"));

  // Committed: only the journal goes.
  Home c;
  c.b.config("model = \"new\"\n").file(std::string(kJournalFile), R"({"committed":true})");
  {
    auto lock = operation_lock(c.path());
    ASSERT_TRUE(lock);
    ASSERT_EQ(testing::outcome(recover_pending(c.path())), "ok");
  }
  EXPECT_EQ(c.b.read("config.toml"), "model = \"new\"\n");
  EXPECT_FALSE(c.b.read(kJournalFile));

  // Unreadable journals block every write and stay.
  Home bad;
  bad.b.config("model = \"x\"\n").file(std::string(kJournalFile), "garbage");
  EXPECT_EQ(testing::outcome(write_config_pair(bad.path(), kTemplate, kToken, "1")), "配置恢复记录损坏，请先检查备份");
  EXPECT_EQ(testing::outcome(restore_own_account(bad.path(), kRelayProvider, "1")), "配置恢复记录损坏，请先检查备份");
  EXPECT_TRUE(bad.b.read(kJournalFile));
  bad.b.file(std::string(kJournalFile), R"({"original_config":"YQ","committed":false})");
  EXPECT_EQ(testing::outcome(write_config_pair(bad.path(), kTemplate, kToken, "1")), "配置恢复记录格式无效");
  EXPECT_EQ(bad.b.read("config.toml"), "model = \"x\"\n");

  // Temporary files that a crash in the middle of a private write left, holding the user's
  // settings: those of a process that is gone go with the next write, one of a live process stays.
  Home left;
  left.b.config(variants::kOwn);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string uuid = "-0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  const std::string crashed[] = {"backups-llm/original-account.oxtaven-tmp-" + std::to_string(gone) + uuid,
                                 "config.oxtaven-tmp-" + std::to_string(gone) + uuid,
                                 "backups-llm/managed-auth/personal.oxtaven-tmp-" + std::to_string(gone) + uuid};
  const std::string running = "backups-llm/original-account.oxtaven-tmp-" + std::to_string(::getpid()) + uuid;
  for (const auto& name : crashed) left.b.file(name, "{\"model\":\"o3\"}");
  left.b.file(running, "{}");
  ASSERT_EQ(testing::outcome(write_config_pair(left.path(), kTemplate, kToken, "1")), "ok");
  for (const auto& name : crashed) EXPECT_FALSE(left.b.read(name)) << name;
  EXPECT_TRUE(left.b.read(running));
}

TEST(Commit, RollbackAndCommitFailureTexts) {
  Home h;
  h.b.config(variants::kOwn);
  auto doc = parse_config(std::string(variants::kOwn) + "x = 1\n");
  ASSERT_TRUE(doc);
  PairChange change{*doc, std::nullopt, std::string(variants::kOwn), std::nullopt, "9"};

  // The commit write fails: the new files stay and so does the uncommitted journal.
  int writes = 0;
  JournalWriter second_fails = [&](const fs::path& p, const ConfigJournal& j) -> Status {
    if (++writes == 2) return fail("disk full");
    return write_journal(p, j);
  };
  EXPECT_EQ(testing::outcome(commit_pair_with_transition(h.path(), change, std::nullopt, CallerSteps{}, second_fails)),
            "账号切换的提交状态尚未确认，已保留恢复记录，请重试：disk full");
  EXPECT_EQ(h.b.read("config.toml"), std::string(variants::kOwn) + "x = 1\n");
  ASSERT_TRUE(h.b.read(kJournalFile));
  EXPECT_EQ(parse_journal(*h.b.read(kJournalFile))->committed, false);
  {
    auto lock = operation_lock(h.path());
    ASSERT_EQ(testing::outcome(recover_pending(h.path())), "ok");
  }
  EXPECT_EQ(h.b.read("config.toml"), std::string(variants::kOwn));

  // A failed verification whose restore fails too keeps the journal and says what is left.
  CallerSteps steps;
  steps.verify = [] { return Result<bool>(false); };
  steps.verify_failed = "校验失败";
  int renames = 0;
  auto previous = fs_ops::set_fault_hook([&](std::string_view step, const fs::path& p) {
    if (step == "rename" && p.filename() == "config.toml" && ++renames == 2) return EIO;
    return 0;
  });
  auto failed = commit_pair_with_transition(h.path(), change, std::nullopt, steps, write_journal);
  fs_ops::set_fault_hook(previous);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("校验失败；原配置恢复失败: 恢复 ChatGPT 配置失败: ")) << failed.error();
  EXPECT_TRUE(h.b.read(kJournalFile));
}

TEST(OperationLock, ASecondProcessIsRefusedAtOnce) {
  Home h;
  h.b.config("garbage that would not parse = = =\n");
  { ASSERT_TRUE(operation_lock(h.path())); }
  testing::HoldingChild holder(testing::flock_of(h.path() / kLockFile));
  ASSERT_TRUE(holder.ready());
  EXPECT_EQ(testing::outcome(write_config_pair(h.path(), kTemplate, kToken, "1")), "账号切换正在进行，请稍后重试");
  EXPECT_EQ(testing::outcome(sign_out_own_account(h.path(), kRelayProvider, "1", true)), "账号切换正在进行，请稍后重试");
}

}  // namespace
}  // namespace oxtaven::real_codex_config
