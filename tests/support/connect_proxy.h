#pragma once
// A locale relay for the relay probe's tests, on 127.0.0.1: it reads a CONNECT request (over TLS
// with a TestCertificate when secure), answers it as told, and on a 200 plays the OpenAI host
// inside the tunnel itself (TLS with its own certificate), answering the one request it reads.
// Connections are served one after another on one thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace oxtaven::testing {

class ConnectProxy {
 public:
  struct Script {
    bool secure = true;
    // The bytes sent for the CONNECT; empty: say nothing and wait for the client to give up.
    std::string tunnel_answer = "HTTP/1.0 200 Connection established\r\n\r\n";
    // The bytes sent inside the tunnel once the request is read, then the connection closes.
    std::string inner_answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Inner answer written in pieces of this many bytes (0: at once).
    std::size_t piece = 0;
    // The DNS name the inner certificate is valid for.
    std::string inner_name = "ab.chatgpt.com";
  };

  explicit ConnectProxy(Script script);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  // One PEM file trusting both the relay's and the inner host's certificates.
  const std::filesystem::path& ca_file() const;
  // What the last client sent: the CONNECT head, and the request inside the tunnel.
  std::string tunnel_request() const;
  std::string inner_request() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::testing
