#include "support/responses_stream.h"

#include <nlohmann/json.hpp>

namespace oxtaven::testing {

namespace {

std::string turn_stream(const nlohmann::json& item) {
  using nlohmann::json;
  std::string out;
  auto event = [&](std::string_view type, json data) {
    data["type"] = type;
    out += "event: " + std::string(type) + "\ndata: " + data.dump() + "\n\n";
  };
  event("response.created", {{"response", {{"id", "resp_1"}}}});
  event("response.output_item.done", {{"item", item}});
  event("response.completed",
        {{"response",
          {{"id", "resp_1"},
           {"usage",
            {{"input_tokens", 1},
             {"input_tokens_details", nullptr},
             {"output_tokens", 1},
             {"output_tokens_details", nullptr},
             {"total_tokens", 2}}}}}});
  return out;
}

}  // namespace

std::string responses_answer_stream(std::string_view text) {
  using nlohmann::json;
  return turn_stream({{"type", "message"},
                      {"role", "assistant"},
                      {"id", "msg_1"},
                      {"content", json::array({{{"type", "output_text"}, {"text", text}}})}});
}

std::string responses_command_stream(std::string_view command, int yield_time_ms) {
  using nlohmann::json;
  json arguments{{"cmd", command}};
  if (yield_time_ms > 0) arguments["yield_time_ms"] = yield_time_ms;
  return turn_stream({{"type", "function_call"},
                      {"name", "exec_command"},
                      {"arguments", arguments.dump()},
                      {"call_id", "call_1"},
                      {"id", "fc_1"}});
}

}  // namespace oxtaven::testing
