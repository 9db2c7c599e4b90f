#pragma once
// A fake of the account gateway's usage call for the WeChat worker's tests: plain HTTP on
// 127.0.0.1 answering `/api/me/usage`, from a queue of scripted answers and then from a default
// (200 with plenty of calls left). Serves one connection at a time, so a delayed answer holds
// back the next request.
#include <cstdint>
#include <string>
#include <vector>

#include "support/http_text_server.h"

namespace oxtaven::testing {

class FakeGateway {
 public:
  using Response = HttpTextServer::Response;

  FakeGateway() { set_default(remaining(1000)); }

  // "http://127.0.0.1:<port>/v1": the form the settings hold.
  std::string base_url() const { return server_.url("/v1"); }

  // A 200 answer with `calls` monthly calls left.
  static Response remaining(std::int64_t calls) {
    return {.status = 200, .body = "{\"monthly_remaining_calls\":" + std::to_string(calls) + "}",
            .content_type = "application/json"};
  }
  // The next usage request gets `response`; queued in order.
  void script(Response response) { server_.queue("/api/me/usage", std::move(response)); }
  void set_default(Response response) { server_.route("/api/me/usage", std::move(response)); }
  // Another target of the same server, such as the relay's Responses API under "/v1/weixin".
  void route(std::string target, Response response) { server_.route(std::move(target), std::move(response)); }

  // The Authorization header of each usage request, in order ("<none>" when absent).
  std::vector<std::string> authorizations() const {
    std::vector<std::string> out;
    for (const auto& head : server_.request_heads()) {
      const std::string name = "\r\nAuthorization: ";
      auto at = head.find(name);
      out.push_back(at == std::string::npos ? "<none>" : head.substr(at + name.size(), head.find("\r\n", at + 2) - at - name.size()));
    }
    return out;
  }

 private:
  HttpTextServer server_;
};

}  // namespace oxtaven::testing
