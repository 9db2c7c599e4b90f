// The fixture DevTools endpoint: raw sockets for the listener, Beast for HTTP and the websocket.
#include "support/fixture_devtools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace oxtaven::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string page_result(std::string_view status) {
  return R"({"id":1,"result":{"result":{"type":"object","value":{"status":")" + std::string(status) +
         R"(","route":"hostServices"}}}})";
}

}  // namespace

std::string devtools_reply(DevtoolsAnswer answer) {
  switch (answer) {
    case DevtoolsAnswer::Applied:
    case DevtoolsAnswer::Chatty: return page_result("applied");
    case DevtoolsAnswer::Deferred: return page_result("deferred");
    case DevtoolsAnswer::Error: return R"({"id":1,"error":{"code":-32000,"message":"Execution context was destroyed."}})";
    case DevtoolsAnswer::Exception:
      return R"({"id":1,"result":{"result":{"type":"object","value":{"status":"applied"}},)"
             R"("exceptionDetails":{"text":"Uncaught"}}})";
    case DevtoolsAnswer::Garbage:
    case DevtoolsAnswer::Silence: return {};
  }
  return {};
}

#ifdef OXTAVEN_SUPPORT_DEVTOOLS_APP
std::filesystem::path fixture_devtools_app_program() { return OXTAVEN_SUPPORT_DEVTOOLS_APP; }
#endif

FixtureDevtools::FixtureDevtools(DevtoolsScript script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(script_.port);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("fixture DevTools endpoint cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FixtureDevtools::~FixtureDevtools() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> FixtureDevtools::evaluations() const {
  std::lock_guard lock(mutex_);
  return evaluations_;
}

std::vector<std::string> FixtureDevtools::list_requests() const {
  std::lock_guard lock(mutex_);
  return list_requests_;
}

std::vector<std::string> FixtureDevtools::socket_targets() const {
  std::lock_guard lock(mutex_);
  return socket_targets_;
}

std::string FixtureDevtools::targets_body() const {
  return replace_all(script_.targets, "{port}", std::to_string(port_));
}

void FixtureDevtools::serve() {
  while (!stop_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 20) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    try {
      handle(client);
    } catch (const std::exception&) {
      // The client went away or timed out; the next one is served.
    }
  }
}

void FixtureDevtools::handle(int fd) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.assign(asio::ip::tcp::v4(), fd);

  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(socket, buffer, request);

  if (websocket::is_upgrade(request)) {
    {
      std::lock_guard lock(mutex_);
      socket_targets_.emplace_back(request.target());
    }
    websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
    ws.accept(request);
    beast::flat_buffer message;
    ws.read(message);
    {
      std::lock_guard lock(mutex_);
      evaluations_.push_back(beast::buffers_to_string(message.data()));
    }
    ws.text(true);
    switch (script_.answer) {
      case DevtoolsAnswer::Silence:
        // Hold the connection until the client gives up and closes it.
        for (;;) {
          boost::system::error_code ec;
          beast::flat_buffer ignored;
          ws.read(ignored, ec);
          if (ec) return;
        }
      case DevtoolsAnswer::Garbage: ws.write(asio::buffer(std::string("<html>not json"))); break;
      case DevtoolsAnswer::Chatty:
        ws.write(asio::buffer(std::string(R"({"method":"Runtime.consoleAPICalled","params":{}})")));
        ws.write(asio::buffer(std::string(R"({"id":2,"result":{"result":{"value":{"status":"deferred"}}}})")));
        ws.binary(true);
        ws.write(asio::buffer(std::string(R"({"id":1,"error":{}})")));
        ws.text(true);
        [[fallthrough]];
      default: ws.write(asio::buffer(devtools_reply(script_.answer))); break;
    }
    boost::system::error_code ec;
    ws.close(websocket::close_code::normal, ec);
    return;
  }

  {
    std::lock_guard lock(mutex_);
    std::string raw = std::string(request.method_string()) + " " + std::string(request.target()) + "\n";
    for (const auto& field : request) raw += std::string(field.name_string()) + ": " + std::string(field.value()) + "\n";
    list_requests_.push_back(std::move(raw));
  }
  if (script_.dribble_head) {
    std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
    for (std::size_t i = 0; !stop_; ++i) {
      boost::system::error_code ec;
      asio::write(socket, asio::buffer(i < head.size() ? &head[i] : "a", 1), ec);
      if (ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return;
  }

  for (auto wake = std::chrono::steady_clock::now() + script_.list_delay;
       !stop_ && std::chrono::steady_clock::now() < wake;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string body = targets_body();
  std::string answer =
      script_.raw_list_answer
          ? replace_all(replace_all(*script_.raw_list_answer, "{port}", std::to_string(port_)), "{body}", body)
          : "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
  asio::write(socket, asio::buffer(answer));
  boost::system::error_code ec;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
}

}  // namespace oxtaven::testing
