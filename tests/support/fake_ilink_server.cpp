#include "support/fake_ilink_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace oxtaven::testing {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

struct FakeIlinkServer::Impl {
  std::string host;
  TempDir dir;
  TestCertificate certificate;
  std::filesystem::path ca_path;
  asio::io_context io;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::string, std::deque<Reply>> scripted;
  std::map<std::string, Reply> defaults;
  std::deque<std::string> injected;
  std::vector<Recorded> recorded;
  int cursor = 0;

  std::thread accept_thread;
  std::vector<std::thread> connections;
  std::vector<std::shared_ptr<asio::ssl::stream<tcp::socket>>> streams;

  explicit Impl(std::string host_name)
      : host(std::move(host_name)),
        certificate(std::vector<std::string>{host}),
        tls(certificate.server_context()),
        acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    ca_path = dir / "ca.pem";
    certificate.write_pem(ca_path);
    port = acceptor.local_endpoint().port();
    defaults["/ilink/bot/getupdates"] = Reply{.hold = true};
    defaults["/ilink/bot/sendmessage"] = Reply{.body = "{}"};
    defaults["/ilink/bot/get_bot_qrcode"] =
        Reply{.body = R"({"qrcode":"qr-1","qrcode_img_content":"https://ilink.test/qr/qr-1"})"};
    defaults["/ilink/bot/get_qrcode_status"] = Reply{.body = R"({"status":"wait"})"};
    accept_thread = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (auto& s : streams) {
        boost::system::error_code ignored;
        s->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      }
    }
    changed.notify_all();
    // A blocked accept() does not wake when its socket closes: connect once to wake it.
    boost::system::error_code ignored;
    tcp::socket waker(io);
    waker.connect(acceptor.local_endpoint(), ignored);
    accept_thread.join();
    acceptor.close(ignored);
    for (auto& t : connections) t.join();
  }

  void accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      std::lock_guard lock(mutex);
      if (ec || stopping) return;
      auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), tls);
      streams.push_back(stream);
      connections.emplace_back([this, stream] { serve(*stream); });
    }
  }

  Reply next_reply(const std::string& path) {
    std::lock_guard lock(mutex);
    auto& queue = scripted[path];
    if (!queue.empty()) {
      Reply r = std::move(queue.front());
      queue.pop_front();
      return r;
    }
    auto it = defaults.find(path);
    return it != defaults.end() ? it->second : Reply{.status = 404, .body = "not found"};
  }

  // Waits for injected messages; false when the server stops first.
  bool hold_poll(std::string& body) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || !injected.empty(); });
    if (stopping) return false;
    std::string msgs;
    while (!injected.empty()) {
      if (!msgs.empty()) msgs += ",";
      msgs += injected.front();
      injected.pop_front();
    }
    body = R"({"ret":0,"msgs":[)" + msgs + R"(],"get_updates_buf":"cursor-)" + std::to_string(++cursor) + "\"}";
    return true;
  }

  void serve(asio::ssl::stream<tcp::socket>& stream) {
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    boost::beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      bhttp::read(stream, buffer, parser, ec);
      if (ec) return;
      const auto& req = parser.get();
      Recorded rec{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (const auto& f : req) rec.headers.emplace_back(f.name_string(), f.value());
      std::string path = path_of(rec.target);
      {
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(rec));
      }
      changed.notify_all();
      Reply reply = next_reply(path);
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      if (reply.hold && !hold_poll(reply.body)) return;
      if (!respond(stream, reply)) return;
    }
  }

  static bool respond(asio::ssl::stream<tcp::socket>& stream, const Reply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    boost::system::error_code ec;
    if (reply.chunk_size == 0) {
      head += "content-length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      asio::write(stream, asio::buffer(head), ec);
      if (!ec) asio::write(stream, asio::buffer(reply.body), ec);
      return !ec;
    }
    head += "transfer-encoding: chunked\r\n\r\n";
    asio::write(stream, asio::buffer(head), ec);
    for (std::size_t at = 0; !ec && at < reply.body.size(); at += reply.chunk_size) {
      if (reply.chunk_delay.count() > 0) std::this_thread::sleep_for(reply.chunk_delay);
      std::string piece = reply.body.substr(at, reply.chunk_size);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      asio::write(stream, asio::buffer(size + piece + "\r\n"), ec);
    }
    if (!ec) asio::write(stream, asio::buffer(std::string("0\r\n\r\n")), ec);
    return !ec;
  }
};

FakeIlinkServer::FakeIlinkServer(std::string host_name) : impl_(std::make_unique<Impl>(std::move(host_name))) {}
FakeIlinkServer::~FakeIlinkServer() = default;

std::uint16_t FakeIlinkServer::port() const { return impl_->port; }
const std::string& FakeIlinkServer::host_name() const { return impl_->host; }
std::string FakeIlinkServer::base_url() const { return "https://" + impl_->host + ":" + std::to_string(impl_->port); }
std::string FakeIlinkServer::resolve_env() const { return impl_->host + "=" + std::to_string(impl_->port); }
const std::filesystem::path& FakeIlinkServer::ca_file() const { return impl_->ca_path; }

void FakeIlinkServer::script(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted[std::move(path)].push_back(std::move(reply));
}

void FakeIlinkServer::set_default(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaults[std::move(path)] = std::move(reply);
}

void FakeIlinkServer::inject_message(std::string message_json) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->injected.push_back(std::move(message_json));
  }
  impl_->changed.notify_all();
}

std::vector<FakeIlinkServer::Recorded> FakeIlinkServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

bool FakeIlinkServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace oxtaven::testing
