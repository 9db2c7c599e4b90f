#include "support/responses_stream.h"

#include <nlohmann/json.hpp>

namespace oxtaven::testing {

std::string responses_answer_stream(std::string_view text) {
  using nlohmann::json;
  std::string out;
  auto event = [&](std::string_view type, json data) {
    data["type"] = type;
    out += "event: " + std::string(type) + "\ndata: " + data.dump() + "\n\n";
  };
  event("response.created", {{"response", {{"id", "resp_1"}}}});
  event("response.output_item.done",
        {{"item",
          {{"type", "message"},
           {"role", "assistant"},
           {"id", "msg_1"},
           {"content", json::array({{{"type", "output_text"}, {"text", text}}})}}}});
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

}  // namespace oxtaven::testing
