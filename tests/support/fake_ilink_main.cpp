// The fake iLink server as a program, for tests where another process (the WeChat worker) is
// the client. It prints one JSON line {"port", "resolve", "caFile"} and then reads commands, one
// JSON object per line on standard input:
//   {"script": "/ilink/bot/sendmessage", "status": 502, "body": "...", "delayMs": 0, "hold": false}
//   {"inject": <WeixinMessage object>}
//   {"requests": true}   -> prints the recorded requests as one JSON array line
// It ends when standard input closes.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_ilink_server.h"

int main() {
  using oxtaven::testing::FakeIlinkServer;
  FakeIlinkServer server;
  std::cout << nlohmann::json{{"port", server.port()},
                              {"resolve", server.resolve_env()},
                              {"caFile", server.ca_file().string()},
                              {"baseUrl", server.base_url()}}
                   .dump()
            << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto cmd = nlohmann::json::parse(line, nullptr, false);
    if (!cmd.is_object()) continue;
    if (cmd.contains("script")) {
      FakeIlinkServer::Reply reply;
      reply.status = cmd.value("status", 200);
      reply.body = cmd.value("body", std::string());
      reply.delay = std::chrono::milliseconds(cmd.value("delayMs", 0));
      reply.hold = cmd.value("hold", false);
      server.script(cmd["script"].get<std::string>(), std::move(reply));
    } else if (cmd.contains("inject")) {
      server.inject_message(cmd["inject"].dump());
    } else if (cmd.contains("requests")) {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& r : server.requests()) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : r.headers) headers.push_back({name, value});
        out.push_back({{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
      }
      std::cout << out.dump() << std::endl;
    }
  }
  return 0;
}
