#pragma once
// The worker's message loop: long-polls iLink, filters each message, sends the thinking notice,
// answers through message processing, and keeps the account's state file and the status.
//
// Only the account's owner is answered: a message from anyone else is marked processed with no
// reply and never reaches Codex (the status says so once a run), and with no owner recorded
// nobody is answered. The long-poll
// cursor is stored only once its whole batch is handled, so a stop in mid-batch makes the next
// run see the rest again (the processed keys keep what was answered from being answered twice).
#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "weixin/account_services.h"
#include "weixin/ilink_records.h"
#include "weixin/loop/loop_timings.h"
#include "weixin/settings.h"
#include "weixin/status.h"
#include "weixin/worker/supervisor.h"

namespace oxtaven::connect {

inline constexpr std::size_t kMaxPeerIdBytes = 512;
inline constexpr std::size_t kMaxContextTokenBytes = 16384;
inline constexpr std::size_t kMaxMessageItems = weixin::kMaxMessageItems;
inline constexpr std::size_t kMaxPromptChars = 20000;
inline constexpr std::uint64_t kMaxMessageAgeMs = 300000;
inline constexpr std::uint64_t kFirstPollWindowMs = 35000;

inline constexpr std::string_view kThinkingNotice = "正在思考，请稍候…";
inline constexpr std::string_view kTooLongReply = "消息内容太长，请缩短后重新发送。";
inline constexpr std::string_view kFailureReplyPrefix = "这次处理没有完成：";

// Runs until a stop or an expired login (success) or until set-up or a state save fails (the
// error). Takes the started child; at a normal end the child in the slot is killed and reaped.
boost::asio::awaitable<ChainResult<void>> run_weixin_connect(AppServerSlot app_server, WeixinConnectConfig config,
                                                             StopFlag& stop, StatusHolder& status,
                                                             CodexHomeConfig& home_config,
                                                             LoopTimings timings = LoopTimings::current());

}  // namespace oxtaven::connect
