#include "weixin/worker_entry.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "base/encoding.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "weixin/settings_file.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/stop_signals.h"
#include "weixin/worker/supervisor.h"
#include "weixin/worker/worker_stages.h"

namespace oxtaven::connect::worker {

namespace {

constexpr std::size_t kSettingsInputLimit = 65536;

Result<WeixinConnectSettings> read_settings_from_stdin() {
  auto input = fs_ops::read_fd_up_to(STDIN_FILENO, kSettingsInputLimit);
  if (!input) return fail(input.error());
  if (input->size() > kSettingsInputLimit) return fail("微信连接设置过大");
  if (!is_valid_utf8(*input)) return fail("stream did not contain valid UTF-8");
  return read_settings_json(*input);
}

WeixinConnectStatus first_status(const WeixinConnectSettings& settings) {
  WeixinConnectStatus s = WeixinConnectStatus::defaults();
  s.state = "starting";
  s.canStart = false;
  s.hasToken = true;
  s.accountId = settings.accountId;
  return s;
}

// Drives the supervisor on a small runtime of its own: this thread and one helper. The
// supervisor's work stays on one strand, so the two sides of every race never run at once.
void drive_supervisor(const WeixinConnectSettings& settings, StopFlag& stop, StatusHolder& holder,
                      CodexHomeConfig& home_config) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(
      boost::asio::make_strand(io),
      supervise_weixin_connect(WeixinConnectConfig::from_settings(settings), stop, holder, settings.token,
                               settings.codexApiKey, default_worker_stages(home_config)),
      boost::asio::use_future);
  std::optional<std::thread> helper;
  try {
    helper.emplace([&io] { io.run(); });
  } catch (const std::system_error&) {
  }
  io.run();
  if (helper) helper->join();
  try {
    done.get();
  } catch (...) {
  }
}

}  // namespace

Status run(CodexHomeConfig& home_config) {
  // First of all, so that a window that ends a worker it cannot reach gets an orderly stop at any
  // moment of its life.
  auto stop_signals = watch_stop_signals();
  if (!stop_signals) return fail(stop_signals.error());
  auto settings = read_settings_from_stdin();
  if (!settings) return fail(settings.error());
  if (settings->token.empty() || settings->codexApiKey.empty()) return fail("微信连接凭据尚未准备好");
  if (settings->accountId.size() > kMaxAccountIdBytes) return fail("微信连接设置过大");

  std::filesystem::path folder = worker_dir();
  auto held = lock(folder);
  if (!held) return fail(held.error().full());
  auto listener = open_listener();
  if (!listener) return fail(listener.error().full());

  const std::string secret = uuid_v4();
  StopFlag stop{false};
  std::atomic<bool> shutdown{false};
  StatusHolder holder(first_status(*settings));

  std::thread serving;
  try {
    serving = std::thread(serve, *listener, secret, account_key_digest(settings->codexApiKey), std::ref(holder),
                          std::ref(stop), std::ref(shutdown), ControlTimings::current(), *stop_signals);
  } catch (const std::system_error& e) {
    // Without its channel the window could neither see nor stop the worker.
    ::close(listener->fd);
    return fail(e.what());
  }
  auto end_serving = [&] {
    shutdown.exchange(true);
    serving.join();
  };

  const std::filesystem::path endpoint = folder / "endpoint.json";
  if (auto written = write_private_file_atomic(endpoint, endpoint_to_json({listener->port, secret})); !written) {
    end_serving();
    return fail(written.error());
  }

  drive_supervisor(*settings, stop, holder, home_config);
  // Codex has been stopped; what it and the model's commands left running under this worker
  // (daemons included) ends with it.
  process::end_adopted();

  (void)update_weixin_settings([&](WeixinConnectSettings& s) -> Status {
    settings_change::worker_exited(s, settings->token, settings->codexApiKey);
    return {};
  });
  // The endpoint goes first and the listener after it: once the port is closed anyone may bind
  // it, and a window that still found our endpoint would hand that program its secret. The lock
  // goes last, so a window that sees it free finds neither.
  std::error_code ec;
  std::filesystem::remove(endpoint, ec);
  end_serving();
  return {};  // `held` is released last, as it goes out of scope
}

}  // namespace oxtaven::connect::worker
