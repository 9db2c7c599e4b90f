#pragma once
// The stages the worker's supervisor runs in production.
#include <filesystem>

#include "base/error.h"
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

WorkerStages default_worker_stages();

}  // namespace oxtaven::connect
