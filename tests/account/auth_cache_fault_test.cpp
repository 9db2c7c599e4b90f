// A failed rename or flush at any step of applying a plan leaves a state that the rollback turns
// back into exactly the files before the plan, also when the first rollback fails too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "account/auth_cache.h"
#include "base/files.h"
#include "support/codex_home_builder.h"
#include "support/temp_dir.h"

namespace oxtaven::auth_cache {
namespace {

using testing::CodexHomeBuilder;

struct FileState {
  std::string bytes;
  mode_t mode;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Every regular file under `home` with its bytes and permission bits.
std::map<std::string, FileState> snapshot(const fs::path& home) {
  std::map<std::string, FileState> out;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    CodexHomeBuilder reader(home);
    const std::string rel = fs::relative(entry.path(), home).string();
    out[rel] = {reader.read(rel).value_or(""), st.st_mode & 07777};
  }
  return out;
}

// Fails the `fail_at`-th file-system step (counting from 0) with EIO; counts every step.
class FaultInjector {
 public:
  explicit FaultInjector(std::optional<int> fail_at) : fail_at_(fail_at) {
    fs_ops::set_fault_hook([this](std::string_view step, const fs::path&) {
      const int index = calls_++;
      if (fail_at_ && index == *fail_at_) {
        failed_step_ = std::string(step);
        return EIO;
      }
      return 0;
    });
  }
  ~FaultInjector() { fs_ops::set_fault_hook(nullptr); }
  int calls() const { return calls_; }
  const std::string& failed_step() const { return failed_step_; }

 private:
  std::optional<int> fail_at_;
  int calls_ = 0;
  std::string failed_step_;
};

// `after` holds the files of `before`. The one allowed difference: undoing the return of the stash
// to auth.json leaves personal.auth with the mode auth.json had been given.
void expect_restored(const std::map<std::string, FileState>& after, const std::map<std::string, FileState>& before,
                     const Transition& t, const std::string& context) {
  auto expected = before;
  for (const Move& move : t.moves) {
    const auto it = after.find(move.from);
    if (move.from == kPersonalAuth && !move.private_destination && it != after.end() &&
        it->second.mode == (move.auth.permissions.mode & 07777))
      expected[move.from].mode = it->second.mode;
  }
  EXPECT_EQ(after, expected) << context;
}

struct Scenario {
  const char* name;
  std::function<void(CodexHomeBuilder&)> setup;
  std::function<Result<std::optional<Transition>>(const fs::path&)> plan;
};

TEST(AuthCacheFaults, RollbackRestoresEveryFileAfterAFailureAtAnyStep) {
  const std::string login = testing::auth_json_text({});
  const std::string newer = testing::auth_json_text({.email = "new@example.com"});
  const Scenario scenarios[] = {
      {"to relay", [&](CodexHomeBuilder& h) { h.auth(login, 0644); },
       [](const fs::path& home) { return prepare(home, true); }},
      {"own, no auth.json", [&](CodexHomeBuilder& h) { h.stash(login, 0100640); },
       [](const fs::path& home) { return prepare(home, false); }},
      {"own, auth.json without login", [&](CodexHomeBuilder& h) { h.stash(login).auth("{}", 0604); },
       [](const fs::path& home) { return prepare(home, false); }},
      {"own, newer login", [&](CodexHomeBuilder& h) { h.stash(login).auth(newer); },
       [](const fs::path& home) { return prepare(home, false); }},
      {"sign-out", [&](CodexHomeBuilder& h) { h.stash(login); },
       [](const fs::path& home) { return sign_out(home); }},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    int steps = 0;
    {
      testing::TempDir dir;
      CodexHomeBuilder h(dir / "codex");
      scenario.setup(h);
      auto t = scenario.plan(h.home());
      ASSERT_TRUE(t && *t);
      FaultInjector count(std::nullopt);
      ASSERT_TRUE((*t)->apply(h.home()));
      steps = count.calls();
    }
    ASSERT_GT(steps, 0);
    for (int k = 0; k < steps; ++k) {
      testing::TempDir dir;
      CodexHomeBuilder h(dir / "codex");
      scenario.setup(h);
      auto planned = scenario.plan(h.home());
      ASSERT_TRUE(planned && *planned);
      const Transition t = **planned;
      const auto before = snapshot(h.home());
      std::string step;
      {
        FaultInjector fault(k);
        auto applied = t.apply(h.home());
        step = fault.failed_step();
        ASSERT_FALSE(applied) << "step " << k;
        EXPECT_TRUE(applied.error() == "无法移动个人认证，请确认客户端已退出" ||
                    applied.error() == "无法保存认证暂存状态" || applied.error() == "无法持久化认证切换状态")
            << applied.error();
      }
      {
        FaultInjector fault(0);
        EXPECT_FALSE(t.rollback(h.home())) << "rollback with a failing " << fault.failed_step();
      }
      ASSERT_TRUE(t.rollback(h.home())) << "after failing step " << k << " (" << step << ")";
      const std::string context = "after failing step " + std::to_string(k) + " (" + step + ")";
      expect_restored(snapshot(h.home()), before, t, context);
      ASSERT_TRUE(t.rollback(h.home()));
      expect_restored(snapshot(h.home()), before, t, context);
    }
  }
}

TEST(AuthCacheFaults, FolderFlushFailureIsReported) {
  testing::TempDir dir;
  CodexHomeBuilder h(dir / "codex");
  fs::create_directories(h.path(std::string(kCacheDir)));
  FaultInjector fault(2);  // the cache folder, after the Codex home (each flush is two steps)
  EXPECT_EQ(Transition::sync_directories(h.home()).error(), "无法持久化认证切换状态");
  EXPECT_EQ(fault.failed_step(), "flush_folder");
}

}  // namespace
}  // namespace oxtaven::auth_cache
