#pragma once
// The process-wide state the WeChat commands of the window share, and the device token query.
//
// - The runtime slot holds the start in flight; the stop and logout commands cancel it through
//   its flag and leave emptying the slot to the start itself.
// - The stop count grows by one on each stop, under the runtime slot's lock, so a start that has
//   not taken the slot yet (while it reads the settings or checks the Codex tool) learns, when it
//   takes it, that a stop came after it began.
// - The stops under way (a stop or a logout, from its step on the runtime slot until it has
//   cleared `enabled` and, for the logout, seen the worker gone) are counted, so that a start
//   never enables the settings beneath a stop that is about to clear them: a start waits for them
//   before it begins and refuses to take the slot, or to commit, while one runs.
// - The QR session slot holds the one pending QR login of the process.
// - The login epoch grows by one on each logout (only there, under the QR session lock), so work
//   begun before a logout can tell that it must not store its result.
// Each slot is taken alone for a short step, never across a wait or a request, and the runtime
// slot and the QR session slot are never held together. A holder that ends abnormally breaks a
// slot for the rest of the process; each user reports that with a text of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/poison_mutex.h"

namespace oxtaven::commands::weixin {

// What the commands use of the rest of the program. The window's wiring gives the real ones;
// tests give fakes.
struct Services {
  // Blocking (run off the async runtime's threads): the device token of the remembered session,
  // nullopt when no session is remembered, or the session store's error text.
  std::function<Result<std::optional<std::string>>()> load_device_token;
  // The Codex command-line tool inside the installed ChatGPT app, if there is one.
  std::function<std::optional<std::filesystem::path>()> installed_codex_cli;
  // The program file this process runs; each worker is started from a copy of it.
  std::function<Result<std::filesystem::path>()> current_executable;
};

// Every time-out and poll period of the commands. In test builds, OXTAVEN_TEST_TIMINGS may
// shorten them (names in current()).
struct CommandTimings {
  std::chrono::milliseconds start_deadline{90000};  // for a worker to report running
  std::chrono::milliseconds start_poll{100};
  std::chrono::milliseconds logout_wait{10000};  // for a start in flight to leave the slot
  std::chrono::milliseconds logout_step{50};
  std::chrono::milliseconds stop_wait{15000};  // for a start to see the stops under way end
  std::chrono::milliseconds cli_version_timeout{8000};
  static CommandTimings current();
};

// One start of the worker. Copies share one cancel flag; two runtimes are the same only when
// they share it, so two starts never compare equal.
class Runtime {
 public:
  Runtime() : cancel_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancel_->store(true); }
  bool cancelled() const { return cancel_->load(); }
  friend bool operator==(const Runtime& a, const Runtime& b) { return a.cancel_ == b.cancel_; }

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;
};

Poisonable<std::optional<Runtime>>& runtime();

// The stop count: read at any time; advanced only by the stop, under the runtime slot's lock.
std::atomic<std::uint64_t>& stop_count();

// How many stops and logouts are under way: raised only under the runtime slot's lock.
std::atomic<int>& stops_under_way();

// One stop or logout under way, counted from enter() (called under the runtime slot's lock)
// until the value goes, however the command ends.
class StopUnderWay {
 public:
  StopUnderWay() = default;
  StopUnderWay(const StopUnderWay&) = delete;
  StopUnderWay& operator=(const StopUnderWay&) = delete;
  ~StopUnderWay() {
    if (entered_) stops_under_way().fetch_sub(1);
  }
  void enter() {
    if (entered_) return;
    stops_under_way().fetch_add(1);
    entered_ = true;
  }

 private:
  bool entered_ = false;
};

// One pending QR login.
struct QrSession {
  std::string base_url;  // normalised; replaced when the server redirects the login
  std::string route_tag;  // trimmed
  std::string qrcode;     // the login key, sent back when polling
  std::string qr_content;
  std::string qr_svg;
  std::string id;  // a version-4 UUID per started login
  QrSession clone() const { return *this; }
};

Poisonable<std::optional<QrSession>>& qr_session();

// The login epoch: read at any time; advanced only by the logout, under the QR session lock.
std::atomic<std::uint64_t>& qr_epoch();

inline constexpr const char* kNotSignedIn = "请先登录 Oxtaven，再连接微信。";

// The signed-in user's device token, read afresh on every call and given as stored (blanks kept).
// Errors: the session store's text unchanged; "请先登录 Oxtaven，再连接微信。" when no session is
// remembered or its token is empty.
boost::asio::awaitable<Result<std::string>> current_oxtaven_token(Services services);

}  // namespace oxtaven::commands::weixin
