// Threads and turns on the app-server: opening a peer's thread and collecting one turn's answer.
#include <boost/asio/use_awaitable.hpp>

#include "base/text.h"
#include "weixin/app_server/app_server_client.h"
#include "weixin/app_server/app_server_json.h"

namespace oxtaven::connect::app_server {

using boost::asio::awaitable;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string sandbox_argument(std::string_view configured) {
  const std::string_view mode = trim_unicode(configured);
  if (mode == "danger-full-access" || mode == "workspace-write") return std::string(mode);
  return "read-only";
}

namespace {

// The turn is over once the app-server says the turn, or the whole thread, went idle.
bool is_idle_signal(const json& message, std::string_view method) {
  if (method == "turn/completed") return true;
  if (method != "thread/status/changed") return false;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return false;
  auto status = params->find("status");
  if (status == params->end()) return false;
  const json* state = &*status;
  if (state->is_object()) {
    if (auto type = state->find("type"); type != state->end()) state = &*type;
  }
  return state->is_string() && state->get_ref<const std::string&>() == "idle";
}

}  // namespace

json CodexAppServer::thread_params() const {
  json params = {{"approvalPolicy", "never"},
                 {"cwd", utf8_lossy(config_.work_dir.string())},
                 {"experimentalRawEvents", false},
                 {"persistExtendedHistory", false},
                 {"sandbox", sandbox_argument(config_.sandbox_mode)}};
  const std::string_view model = trim_unicode(config_.model);
  if (!model.empty()) params["model"] = std::string(model);
  return params;
}

awaitable<ChainResult<std::string>> CodexAppServer::prepare_thread(std::optional<std::string> stored_thread_id) {
  json params = thread_params();
  std::string method = "thread/start";
  if (stored_thread_id) {
    const std::string_view id = trim_unicode(*stored_thread_id);
    if (!id.empty()) {
      params["threadId"] = std::string(id);
      params["persistExtendedHistory"] = true;
      method = "thread/resume";
    }
  }
  auto result = co_await request(method, std::move(params), timings_.thread_request);
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto id = deep_string(&*result, {"threadId", "id"});
  if (!id && result->is_object()) {
    if (auto thread = result->find("thread"); thread != result->end()) id = deep_string(&*thread, {"id", "threadId"});
  }
  if (!id) co_return std::unexpected(ChainError("Codex app-server " + method + " 未返回 thread id"));
  co_return std::move(*id);
}

awaitable<ChainResult<AppServerTurnResult>> CodexAppServer::run_turn(std::string thread_id, std::string prompt) {
  const std::uint64_t request_id = take_id();
  json params = {{"approvalPolicy", "never"},
                 {"input", json::array({json{{"text", std::move(prompt)}, {"text_elements", json::array()}, {"type", "text"}}})},
                 {"threadId", std::move(thread_id)}};
  const std::string_view model = trim_unicode(config_.model);
  if (!model.empty()) params["model"] = std::string(model);
  json envelope = {{"id", request_id}, {"jsonrpc", "2.0"}, {"method", "turn/start"}, {"params", std::move(params)}};
  if (auto written = co_await write_json(envelope); !written) co_return std::unexpected(std::move(written.error()));

  std::vector<std::string> answers;
  bool started = false;
  bool idle = false;
  const auto deadline = Clock::now() + timings_.turn_deadline;
  while (!(started && idle)) {
    const auto now = Clock::now();
    if (deadline <= now) co_return std::unexpected(ChainError("等待 Codex 回复超时"));
    auto message = co_await read_message(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (!message) co_return std::unexpected(std::move(message.error()));

    if (is_server_request(*message)) {
      if (auto replied = co_await reject_server_request(*message); !replied)
        co_return std::unexpected(std::move(replied.error()));
      continue;
    }
    if (is_response_to(*message, request_id)) {
      if (auto error = rpc_error(*message)) co_return std::unexpected(ChainError("Codex turn/start 失败：" + *error));
      auto it = message->find("result");
      const json result = it == message->end() ? json(nullptr) : *it;
      auto turn_id = deep_string(&result, {"turnId", "id"});
      if (!turn_id && result.is_object()) {
        if (auto turn = result.find("turn"); turn != result.end()) turn_id = deep_string(&*turn, {"id", "turnId"});
      }
      if (!turn_id) co_return std::unexpected(ChainError("Codex turn/start 未返回 turn id"));
      started = true;
      continue;
    }
    if (!message->is_object()) continue;
    auto method_it = message->find("method");
    if (method_it == message->end() || !method_it->is_string()) continue;
    const std::string& method = method_it->get_ref<const std::string&>();
    if (method == "error") {
      auto params_it = message->find("params");
      auto text = params_it == message->end() ? std::nullopt : deep_string(&*params_it, {"message", "error"});
      co_return std::unexpected(ChainError(text ? *text : "Codex app-server 返回未知错误"));
    }
    if (method == "item/completed") {
      if (auto text = extract_completed_agent_text(*message)) {
        if (std::find(answers.begin(), answers.end(), *text) == answers.end()) answers.push_back(std::move(*text));
      }
      continue;
    }
    if (is_idle_signal(*message, method)) idle = true;
  }

  AppServerTurnResult result;
  for (const auto& answer : answers) {
    if (!result.text.empty()) result.text += "\n\n";
    result.text += answer;
  }
  co_return result;
}

}  // namespace oxtaven::connect::app_server
