#pragma once
// The WeChat commands through the dispatcher, with a fake remembered session and installed app,
// HOME in a temporary folder, and short time limits (also seen by spawned workers).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "app/command_wiring_weixin.h"
#include "app/dispatcher_harness.h"
#include "platform/process_list.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/settings.h"
#include "weixin/settings_file.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::testing {

inline constexpr const char* kShortTimings =
    "start_deadline=60000;start_poll=20;logout_wait=1500;logout_step=10;cli_version_timeout=1500;"
    "stop_deadline=4000;stop_step=20;control_io=800;control_idle_poll=5";

class WeixinCommandsTest : public ::testing::Test {
 protected:
  struct Session {
    std::mutex mutex;
    Result<std::optional<std::string>> token = std::optional<std::string>("device-token");
    std::optional<std::filesystem::path> installed_cli;
    std::atomic<int> reads{0};
  };

  WeixinCommandsTest() { std::filesystem::create_directories(root / "home"); }

  ~WeixinCommandsTest() override {
    // A worker a test left running ends with it.
    (void)stop_worker();
  }

  static Status stop_worker() {
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, connect::worker::stop_and_wait(), boost::asio::use_future);
    io.run();
    return done.get();
  }

  commands::weixin::Services services() {
    auto s = app::default_weixin_services();
    s.load_device_token = [session = session_]() {
      ++session->reads;
      std::lock_guard lock(session->mutex);
      return session->token;
    };
    s.installed_codex_cli = [session = session_]() {
      std::lock_guard lock(session->mutex);
      return session->installed_cli;
    };
    return s;
  }
  app::CommandBodies bodies() {
    app::CommandBodies b;
    app::wire_weixin_commands(b, services());
    return b;
  }

  void sign_in(Result<std::optional<std::string>> token) {
    std::lock_guard lock(session_->mutex);
    session_->token = std::move(token);
  }
  void install_cli(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(session_->mutex);
    session_->installed_cli = std::move(path);
  }
  int token_reads() const { return session_->reads.load(); }

  static void save(const connect::WeixinConnectSettings& s) {
    ASSERT_TRUE(connect::save_weixin_settings_unlocked(s));
  }
  static connect::WeixinConnectSettings stored() {
    auto s = connect::load_weixin_settings();
    EXPECT_TRUE(s) << s.error();
    return s.value_or(connect::WeixinConnectSettings{});
  }
  // An executable shell script in the temporary folder.
  std::filesystem::path script(const std::string& name, const std::string& body, unsigned mode = 0755) {
    auto path = root / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  Outcome call(const std::string& name, const std::string& args = "{}") { return harness.call(name, args); }
  std::string state() { return nlohmann::json::parse(call("weixin_connect_status").text)["state"]; }

  // This binary copied into the worker folder under `name`, as a start copies it.
  static std::filesystem::path own_copy(const std::string& name) {
    auto exe = platform::running_executable();
    EXPECT_TRUE(exe);
    auto copy = connect::worker::worker_dir() / name;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(*exe, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy;
  }
  static bool worker_lives() { return !connect::worker::lock(connect::worker::worker_dir()); }

  TempDir root;
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv timings{"OXTAVEN_TEST_TIMINGS", kShortTimings};
  std::shared_ptr<Session> session_ = std::make_shared<Session>();
  DispatcherHarness harness{bodies(), app::Runtime::Sizes{.io_threads = 2, .pool = {.idle_keep = std::chrono::milliseconds(100)}}};
};

}  // namespace oxtaven::testing
