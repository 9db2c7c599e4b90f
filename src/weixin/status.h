#pragma once
// The live status of the WeChat connection, and the state the worker's threads share: the stop
// flag and the status holder.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/poison_mutex.h"
#include "base/strict_json.h"

namespace oxtaven::connect {

struct WeixinConnectStatus {
  // "starting", "running", "retrying", "expired", "error", "stopping" or "stopped".
  std::string state = "stopped";
  // A Chinese sentence that explains the state to the user.
  std::string message = "微信连接未启动。";
  // False while a worker runs or a start is in flight.
  bool canStart = true;
  std::string accountId;
  bool hasToken = false;
  std::string lastPeerId;
  std::uint64_t lastMessageAtMs = 0;
  // Saturates instead of wrapping (see count_processed).
  std::uint64_t processedMessages = 0;

  // The stopped status.
  static WeixinConnectStatus defaults() { return {}; }
  friend bool operator==(const WeixinConnectStatus&, const WeixinConnectStatus&) = default;
};

// Reading (the control channel): all eight keys are required, other keys are ignored.
inline auto json_record(strict_json::Tag<WeixinConnectStatus>) {
  using S = WeixinConnectStatus;
  using strict_json::field;
  return strict_json::record("WeixinConnectStatus", field("state", &S::state), field("message", &S::message),
                             field("canStart", &S::canStart), field("accountId", &S::accountId),
                             field("hasToken", &S::hasToken), field("lastPeerId", &S::lastPeerId),
                             field("lastMessageAtMs", &S::lastMessageAtMs),
                             field("processedMessages", &S::processedMessages));
}

// Compact, the eight keys in record order: the UI's command results and the control channel's
// `status` member.
std::string status_to_json(const WeixinConnectStatus& status);
Result<WeixinConnectStatus> read_status_json(std::string_view bytes);

// Adds one answered message to the count, stopping at the largest value.
void count_processed(WeixinConnectStatus& status);

// Milliseconds since the Unix epoch (whole seconds * 1000 + sub-second millis); 0 for a clock
// set before the epoch. Never fails.
std::uint64_t now_ms();

// The worker's stop flag: false at creation; the control channel's "stop" sets it and nothing
// sets it back. Set with a sequentially consistent exchange, read with a plain atomic load.
using StopFlag = std::atomic<bool>;
inline void request_stop(StopFlag& flag) { flag.exchange(true); }
inline bool stop_requested(const StopFlag& flag) { return flag.load(); }

// The worker's status, shared by the control channel's serving thread and the supervisor. Hold
// it only to assign fields or copy the status, never across a wait or any I/O; a holder that
// ends abnormally breaks it (later users get PoisonedError).
using StatusHolder = Poisonable<WeixinConnectStatus>;

}  // namespace oxtaven::connect
