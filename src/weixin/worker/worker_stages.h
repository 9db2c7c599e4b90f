#pragma once
// The stages the worker's supervisor runs in production.
#include <filesystem>

#include "base/error.h"
#include "weixin/account_services.h"
#include "weixin/loop/loop_timings.h"
#include "weixin/settings.h"
#include "weixin/worker/supervisor.h"

namespace oxtaven::connect {

// The configured work folder; else HOME (even when empty); else the current folder.
// Error: "无法读取默认工作目录" over the system's error.
ChainResult<std::filesystem::path> resolve_work_dir(const WeixinConnectConfig& config);

// The checks shared by the app-server start and the loop's set-up, on a normalised
// configuration: "请先扫码登录微信" for an empty token, "工作目录不存在：<path>" when the work
// folder is not a directory. Gives the work folder.
ChainResult<std::filesystem::path> check_connectable(const WeixinConnectConfig& normalized);

// The Codex side of the connection checked and started: the work folder, the iLink client's
// settings, the worker's Codex home, then the app-server child.
boost::asio::awaitable<ChainResult<AppServerSlot>> start_weixin_app_server(const WeixinConnectConfig& config,
                                                                          CodexHomeConfig& home_config,
                                                                          app_server::AppServerTimings timings = {});

// The real start and the message loop. `home_config` must outlive the stages.
WorkerStages default_worker_stages(CodexHomeConfig& home_config, LoopTimings timings = LoopTimings::current());

}  // namespace oxtaven::connect
