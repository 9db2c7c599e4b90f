#pragma once
// The real Codex CLI as the tests run it: where its binary lies, and a `codex app-server` spoken
// to over its standard streams, one JSON-RPC message a line.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/process.h"
#include "support/codex_cli.h"

namespace oxtaven::testing {

// Codex's own binary as scripts/setup installs it (or from the `node_modules` folder that
// OXTAVEN_CODEX_CLI_MODULES names: another release); empty when there is none.
inline std::filesystem::path codex_cli_binary() {
  auto binary = codex_native_binary();
  return binary ? *binary : std::filesystem::path();
}

inline constexpr auto kCodexTimeout = std::chrono::seconds(120);

class AppServer {
 public:
  using json = nlohmann::json;

  explicit AppServer(process::Command command) {
    auto child = process::spawn(command, {process::Stdio::Pipe, process::Stdio::Pipe, process::Stdio::Null});
    if (!child) throw std::runtime_error("cannot start codex app-server: " + child.error());
    child_.emplace(std::move(*child));
    json init = request("initialize", {{"clientInfo", {{"name", "oxtaven-test"}, {"version", "1"}}}});
    if (!init.contains("result")) throw std::runtime_error("initialize failed: " + init.dump());
    send({{"method", "initialized"}});
  }
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // The answer to one request; notifications that come before it are passed over.
  json request(std::string_view method, json params) {
    int id = ++last_id_;
    send({{"id", id}, {"method", method}, {"params", std::move(params)}});
    for (;;) {
      json message = json::parse(read_line());
      if (message.contains("id") && message["id"] == id && !message.contains("method")) return message;
    }
  }

  // Waits for the notification `method`, passing over every other message.
  json wait_for(std::string_view method) {
    for (;;) {
      json message = json::parse(read_line());
      if (message.value("method", "") == method && !message.contains("id")) return message;
    }
  }

  // Closes its input, as the app does when it quits, and waits for it to end.
  process::ExitStatus quit() {
    child_->stdin_pipe().reset();
    auto status = child_->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kCodexTimeout));
    if (!status || !*status) throw std::runtime_error("codex app-server did not end");
    return **status;
  }

 private:
  void send(const json& message) {
    std::string line = message.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(child_->stdin_pipe().get(), rest.data(), rest.size());
      if (n <= 0) throw std::runtime_error("codex app-server closed its input");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::string read_line() {
    auto deadline = std::chrono::steady_clock::now() + kCodexTimeout;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("codex app-server is silent");
      pollfd p{child_->stdout_pipe().get(), POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(child_->stdout_pipe().get(), chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("codex app-server ended its output");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::optional<process::Child> child_;
  std::string buffer_;
  int last_id_ = 0;
};

}  // namespace oxtaven::testing
