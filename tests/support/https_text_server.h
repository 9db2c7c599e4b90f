#pragma once
// A small HTTPS server on 127.0.0.1 for tests that run the real curl against plain text answers
// with chosen statuses and headers (redirects among them). Its certificate is a TestCertificate
// made when the server starts; point curl at ca_file() through CURL_CA_BUNDLE. Answers one
// request per connection, in the order they arrive, from a table of routes by request path;
// unknown paths get 404.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxtaven::testing {

class HttpsTextServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  HttpsTextServer();
  ~HttpsTextServer();
  HttpsTextServer(const HttpsTextServer&) = delete;
  HttpsTextServer& operator=(const HttpsTextServer&) = delete;

  void route(std::string path, Response response);
  std::uint16_t port() const;
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  const std::filesystem::path& ca_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::testing
