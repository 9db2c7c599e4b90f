#pragma once
// What the switch crash tests share: a Codex home at its own and its relay start, the switch each
// way and the recovery run in it (killed at a step by crash_steps.h), and how a whole-file rewrite
// of a conversation is left by a kill or a power loss inside its write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "account/codex_gap.h"
#include "account/crash_steps.h"
#include "account/switch_invariants.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_test_hooks.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/own_account.h"
#include "account/transaction/relay_write.h"
#include "base/descriptor_limit.h"
#include "support/codex_home_builder.h"
#include "support/temp_dir.h"

// Every case forks children that run a whole switch. A child that records the full stack of each
// allocation writes into AddressSanitizer's stack store, which it shares copy-on-write with the
// parent, page after page; with several shards at once those copies cost more than the switches
// themselves. The two innermost frames still say who allocated. ASAN_OPTIONS overrides this.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

namespace oxtaven::switch_crash {

using real_codex_config::kRelayProvider;
using real_codex_config::operation_lock;
using real_codex_config::recover_pending;
using real_codex_config::restore_own_account;
using real_codex_config::write_config_pair;
using thread_provider::crash_steps::kCrashed;
using thread_provider::crash_steps::StepCounter;

constexpr int kFinished = 78;
constexpr int kFailed = 79;
inline const std::string kToken = "oxt_device_crash";

// Room for two batches of writer locks and no more, as for a macOS app whose descriptors are
// nearly used up. Set once for the test process (the limit cannot be raised again), so that the
// killed children and the recoveries run here alike take two batches.
inline void limit_descriptors() {
  static const bool limited = [] {
    const rlim_t open = descriptor_limit::open_count().value_or(0);
    const rlimit limits{open + 86, open + 86};
    return ::setrlimit(RLIMIT_NOFILE, &limits) == 0;
  }();
  ASSERT_TRUE(limited);
}

inline int in_child(const std::function<int()>& body) {
  return testing::run_in_child([&] { ::_exit(body()); });
}

// What is run: the relay write, the way back to the own account, or the recovery (which rolls
// back what a stopped relay write left).
enum class Scenario { kRelayWrite, kWayBack, kRollBack };
inline const char* const kScenarioNames[] = {"relay_write", "way_back", "roll_back"};

struct Harness {
  std::string own;  // the provider of the user's own setup
  testing::TempDir root;
  fs::path home = root / ".codex";
  fs::path record = root / "record";
  std::map<Scenario, fs::path> starts = {{Scenario::kRelayWrite, root / "own"}, {Scenario::kWayBack, root / "relay"}};
  std::string relay = testing::relay_template_text();
  Expected expected;

  // `shape`, when given, adds to the conversations before they are taken as the template.
  // `own_limit`: the caller has set the descriptor limit itself (otherwise it is lowered as above).
  explicit Harness(std::string own_provider = "openai", const std::function<void(const fs::path&)>& shape = {},
                   bool own_limit = false)
      : own(std::move(own_provider)) {
    if (!own_limit) limit_descriptors();
    testing::make_codex_home(home, home_spec(own));
    if (shape) shape(home);
    std::string config(testing::config_variants::kOwn);
    config.replace(config.find("\"openai\""), 8, "\"" + own + "\"");
    testing::CodexHomeBuilder(home).config(config).login();
    expected = template_expectations(home);
    save(starts[Scenario::kRelayWrite]);
    EXPECT_EQ(in_child([&] { return switch_once(Scenario::kRelayWrite) ? 0 : 1; }), 0);
    save(starts[Scenario::kWayBack]);
  }
  void save(const fs::path& copy) {
    fs::remove_all(copy);
    fs::copy(home, copy, fs::copy_options::recursive);
  }
  void load(const fs::path& copy) {
    fs::remove_all(home);
    fs::remove(record);
    fs::copy(copy, home, fs::copy_options::recursive);
  }
  bool switch_once(Scenario scenario) {
    if (scenario == Scenario::kWayBack) return restore_own_account(home, kRelayProvider, "2").has_value();
    return write_config_pair(home, relay, kToken, "1").has_value();
  }
  Status recover() {
    auto lock = operation_lock(home);
    return lock ? recover_pending(home) : Status(fail(lock.error()));
  }
  // What is killed in `scenario`.
  bool run(Scenario scenario) {
    return scenario == Scenario::kRollBack ? recover().has_value() : switch_once(scenario);
  }
  // The steps of one run, whole, in a child, by name.
  std::vector<std::string> steps(Scenario scenario) {
    const int status = in_child([&] {
      StepCounter counter(0);
      const bool ok = run(scenario);
      std::ofstream out(record);
      for (const auto& name : counter.names()) out << name << "\n";
      return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    std::vector<std::string> names;
    std::ifstream in(record);
    for (std::string name; in >> name;) names.push_back(name);
    fs::remove(record);
    return names;
  }
  // Runs `scenario` in a child until step `n`, where it is killed or, `running`, `at_step` runs
  // and the run goes on. Returns the child's exit status.
  int run_until(Scenario scenario, int n, bool running, const std::function<void()>& at_step) {
    return in_child([&] {
      StepCounter counter(n, [&] {
        if (!running) ::_exit(kCrashed);
        at_step();
      });
      return run(scenario) ? kFinished : kFailed;
    });
  }
};

// ---- rewrites cut inside their write ---------------------------------------------------------

// A kill leaves the first `n` bytes written over the old content, the file not yet cut to length.
inline std::string killed_after(std::string_view old, std::string_view content, std::size_t n) {
  std::string out(old);
  if (out.size() < n) out.resize(n);
  out.replace(0, n, content.substr(0, n));
  return out;
}

// A power loss keeps the pages of the write that `landed` picks, and the new length or the old
// one. Where the file grew, a page that did not land reads back as zeros.
constexpr std::size_t kPage = 4096;
template <class Landed>
std::string power_lost(std::string_view old, std::string_view content, bool length_landed, Landed landed) {
  std::string out(old);
  out.resize(length_landed ? content.size() : old.size(), '\0');
  const std::size_t pages = (content.size() + kPage - 1) / kPage;
  for (std::size_t page = 0; page < pages; ++page) {
    if (!landed(page, pages)) continue;
    const std::size_t from = page * kPage, to = std::min({content.size(), out.size(), from + kPage});
    if (from < to) out.replace(from, to - from, content.substr(from, to - from));
  }
  return out;
}

// The file as a power loss leaves Codex's own last append when its page never reached the disk:
// zeros where its size landed (`length_landed`), or the file cut at its start where it did not.
// `from` is where that append began.
inline std::string codex_append_lost(std::string old, std::size_t from, bool length_landed) {
  if (from >= old.size()) return old;
  if (length_landed) std::fill(old.begin() + static_cast<std::ptrdiff_t>(from), old.end(), '\0');
  else old.resize(from);
  return old;
}
// Where the last line of `content` begins.
inline std::size_t last_line_start(std::string_view content) {
  if (content.size() < 2) return 0;
  const std::size_t lf = content.rfind('\n', content.size() - 2);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

inline std::string content_of(const thread_provider::Bytes& bytes) {
  std::string out(bytes.size(), '\0');
  if (!bytes.read(0, out.data(), out.size())) std::abort();
  return out;
}

// The whole content of the open file `fd`.
inline std::string content_of_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) std::abort();
  std::string old(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd, old.data(), old.size(), 0) != static_cast<ssize_t>(old.size())) std::abort();
  return old;
}

// Leaves the open file `fd` holding `left` and at its length, as the stopped rewrite left it.
inline void leave_file(int fd, const std::string& left) {
  if (::pwrite(fd, left.data(), left.size(), 0) != static_cast<ssize_t>(left.size()) ||
      ::ftruncate(fd, static_cast<off_t>(left.size())) != 0)
    std::abort();
}

// Stops the whole-file rewrite of `thread` (named in its header) as `leaves` says a stop leaves it,
// given the file before the write and the content about to be written, and ends the process.
inline void cut_rewrite_of(const std::string& thread, std::string (*leaves)(std::string_view, std::string_view)) {
  thread_provider::test_hooks::set_write_cut([thread, leaves](int fd, const thread_provider::Bytes& bytes) {
    const std::string content = content_of(bytes);
    if (content.substr(0, content.find('\n')).find("\"" + thread + "\"") == std::string::npos) return;
    leave_file(fd, leaves(content_of_fd(fd), content));
    ::_exit(kCrashed);
  });
}

}  // namespace oxtaven::switch_crash
