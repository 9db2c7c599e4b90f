#include "weixin/loop/status_changes.h"

#include "base/text.h"
#include "weixin/secret_mask.h"

namespace oxtaven::connect {

StatusChange StatusChange::set_up(std::string account_id) {
  return {.state = "starting", .message = "正在连接微信和 Codex app-server...", .account_id = std::move(account_id),
          .has_token = true};
}

StatusChange StatusChange::ready(bool has_owner) {
  if (!has_owner)
    return {.state = "running", .message = "微信连接正在运行，但尚未记录微信主人，不会回复任何消息。请重新扫码登录。"};
  return {.state = "running", .message = "微信连接正在运行。"};
}

StatusChange StatusChange::poll_failed(std::string_view outer_text) {
  return {.state = "retrying", .message = "微信长轮询失败，稍后重试：" + std::string(outer_text)};
}

StatusChange StatusChange::expired() {
  return {.state = "expired", .message = "微信登录会话已过期，请重新扫码登录。"};
}

StatusChange StatusChange::malformed_message() { return {.message = "收到格式异常的微信消息，已安全忽略。"}; }

StatusChange StatusChange::stranger_ignored() {
  return {.state = "running", .message = "收到其他微信用户的消息，已忽略：只回复扫码登录的微信主人。"};
}

StatusChange StatusChange::no_context_token() {
  return {.state = "running", .message = "收到缺少 context_token 的微信消息，已忽略。"};
}

StatusChange StatusChange::notice_failed(std::string_view outer_text) {
  return {.message = "发送微信处理中提示失败：" + std::string(outer_text)};
}

StatusChange StatusChange::processed(std::string peer) {
  return {.state = "running", .message = "最近一条微信消息已处理。", .peer = std::move(peer), .count_processed = true};
}

StatusChange StatusChange::processing_failed(std::string peer, std::string_view safe_text) {
  return {.state = "running", .message = "处理微信消息失败：" + std::string(safe_text), .peer = std::move(peer)};
}

void update_status(StatusHolder& holder, const StatusChange& change) {
  // The clock is read before the lock: nothing but assignments happens under it.
  const std::uint64_t now = change.peer ? now_ms() : 0;
  (void)holder.with([&](WeixinConnectStatus& s) {
    if (change.state) s.state = *change.state;
    s.message = change.message;
    if (change.account_id) {
      s.accountId = *change.account_id;
      s.hasToken = change.has_token;
    }
    if (change.peer) {
      s.lastPeerId = *change.peer;
      s.lastMessageAtMs = now;
    }
    if (change.count_processed) count_processed(s);
  });
}

std::string safe_text(std::string text, const WeixinConnectConfig& config) {
  text = mask_secret(std::move(text), config.codexApiKey, "[已隐藏]");
  text = mask_secret(std::move(text), config.token, "[已隐藏]");
  return shown_text(text);
}

std::string safe_error_chain(const ChainError& error, const WeixinConnectConfig& config) {
  return safe_text(error.full(), config);
}

}  // namespace oxtaven::connect
