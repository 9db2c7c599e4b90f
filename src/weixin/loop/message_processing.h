#pragma once
// Answering one accepted WeChat message in the worker: the usage check at the gateway, the
// Codex app-server attempt (with the `exec` fallback), and the chunked reply, raced against the
// stop flag where a stop must not wait.
//
// The loop has already sent the thinking notice and recorded the message's context token; this
// sends only the reply (the answer, the no-text reply or the quota reply).
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/ilink_client.h"
#include "weixin/loop/loop_timings.h"
#include "weixin/session_store.h"
#include "weixin/settings.h"
#include "weixin/status.h"
#include "weixin/worker/supervisor.h"

namespace oxtaven::connect {

inline constexpr std::string_view kQuotaReply = "Oxtaven 可用额度已用完，请打开 Oxtaven 获取或购买更多额度后再试。";
inline constexpr std::string_view kNoTextReply = "Codex 已完成处理，但没有返回文字内容。";
inline constexpr std::string_view kStoppedText = "微信连接已停止";

// Success: a reply was delivered in full. Errors: the send's error unchanged; "微信连接已停止"
// when the stop flag cut the turn or a send short; or, when both Codex paths failed and nothing
// was sent, the fallback's error under "Codex app-server 处理失败：<the attempt's outer text>".
//
// `slot` is filled with a new child when it is empty or its child has gone, and emptied before
// the fallback runs. The sender's thread id is recorded in `state` before the turn. Every
// argument must outlive the call.
boost::asio::awaitable<ChainResult<void>> process_weixin_message(
    const weixin::WeixinClient& client, const WeixinConnectConfig& config,
    const app_server::AppServerConfig& app_config, AppServerSlot& slot, session_store::ConnectState& state,
    const weixin::WeixinMessage& message, const std::string& prompt, const StopFlag& stop,
    const LoopTimings& timings);

}  // namespace oxtaven::connect
