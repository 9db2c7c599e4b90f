#include "weixin/worker/worker_stages.h"

#include <cstdlib>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "weixin/ilink_client.h"

namespace oxtaven::connect {

ChainResult<std::filesystem::path> resolve_work_dir(const WeixinConnectConfig& config) {
  if (!config.workDir.empty()) return std::filesystem::path(config.workDir);
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  if (ec) return std::unexpected(ChainError(os_error_text(ec)).context("无法读取默认工作目录"));
  return here;
}

ChainResult<std::filesystem::path> check_connectable(const WeixinConnectConfig& normalized) {
  if (normalized.token.empty()) return std::unexpected(ChainError("请先扫码登录微信"));
  auto dir = resolve_work_dir(normalized);
  if (!dir) return dir;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec))
    return std::unexpected(ChainError("工作目录不存在：" + commands::path_to_string(*dir)));
  return dir;
}

namespace {

boost::asio::awaitable<ChainResult<AppServerSlot>> start_weixin_app_server(const WeixinConnectConfig& given) {
  WeixinConnectConfig config = WeixinConnectConfig::normalized(given);
  auto dir = check_connectable(config);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  auto client = weixin::WeixinClient::create(config.baseUrl, config.token, config.routeTag);
  if (!client) co_return std::unexpected(std::move(client.error()));
  co_return std::unexpected(ChainError("Codex app-server 客户端尚未接入"));
}

boost::asio::awaitable<ChainResult<void>> run_weixin_connect(AppServerSlot, WeixinConnectConfig, StopFlag&,
                                                             StatusHolder&) {
  co_return std::unexpected(ChainError("微信消息循环尚未接入"));
}

}  // namespace

WorkerStages default_worker_stages() { return {start_weixin_app_server, run_weixin_connect}; }

}  // namespace oxtaven::connect
