// The target list over raw HTTP and the page websocket (Boost.Beast, synchronous), both over a
// socket whose every wait is bounded: a per-operation limit and the caller's deadline.
#include "chatgpt/localization/devtools_client.h"

#include <poll.h>

#include <algorithm>
#include <charconv>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/strict_json.h"

namespace oxtaven::codex_locale {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using beast::error_code;

namespace {

// A TCP socket for the synchronous Beast interfaces whose reads and writes give up with
// `timed_out` once their limit or the deadline passes. The socket is non-blocking underneath;
// waiting happens in poll(), which is what makes the limits hold (socket time-outs do not, as
// Asio's blocking calls poll again without one).
class BoundedSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  explicit BoundedSocket(asio::io_context& io) : socket_(io) {}

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& socket() { return socket_; }

  void set_limits(std::chrono::milliseconds read, std::chrono::milliseconds write, Clock::time_point deadline) {
    read_limit_ = read;
    write_limit_ = write;
    deadline_ = deadline;
  }

  void connect(const tcp::endpoint& endpoint, error_code& ec) {
    socket_.open(endpoint.protocol(), ec);
    if (!ec) socket_.non_blocking(true, ec);
    if (ec) return;
    socket_.connect(endpoint, ec);
    if (ec != asio::error::would_block && ec != asio::error::in_progress) return;
    if (!wait(POLLOUT, write_limit_, ec)) return;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    ec = err ? error_code(err, boost::system::system_category()) : error_code();
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    for (;;) {
      std::size_t n = socket_.read_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(POLLIN, read_limit_, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    for (;;) {
      std::size_t n = socket_.write_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(POLLOUT, write_limit_, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  bool wait(short events, std::chrono::milliseconds limit, error_code& ec) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    auto wait_for = std::max(std::chrono::milliseconds(0), std::min(limit, left));
    pollfd fd{socket_.native_handle(), events, 0};
    int rc;
    do {
      rc = ::poll(&fd, 1, static_cast<int>(wait_for.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      ec = error_code(errno, boost::system::system_category());
      return false;
    }
    if (rc == 0) {
      ec = asio::error::timed_out;
      return false;
    }
    ec = {};
    return true;
  }

  tcp::socket socket_;
  std::chrono::milliseconds read_limit_{0};
  std::chrono::milliseconds write_limit_{0};
  Clock::time_point deadline_{};
};

// What the websocket does with its lower layer when it closes.
void teardown(beast::role_type, BoundedSocket& stream, error_code& ec) {
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  error_code ignored;
  stream.socket().close(ignored);
}
template <class Handler>
void async_teardown(beast::role_type, BoundedSocket&, Handler&&) {
  static_assert(sizeof(Handler) == 0, "the page socket is used synchronously only");
}

Status connect(BoundedSocket& stream, std::string_view address, std::uint16_t port) {
  error_code ec;
  auto ip = asio::ip::make_address(std::string(address), ec);
  if (!ec) stream.connect(tcp::endpoint(ip, port), ec);
  if (ec) return fail("connect: " + ec.message());
  return {};
}

Status write_all(BoundedSocket& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    error_code ec;
    std::size_t n = stream.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) return fail("write: " + ec.message());
    bytes.remove_prefix(n);
  }
  return {};
}

// Reads more bytes onto `into`; an end of stream is an error here.
Status read_more(BoundedSocket& stream, std::string& into) {
  char chunk[4096];
  error_code ec;
  std::size_t n = stream.read_some(asio::buffer(chunk), ec);
  if (ec) return fail("read: " + ec.message());
  into.append(chunk, n);
  return {};
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// The Content-Length of a head (lines ending at LF, ended by a line that is exactly CR LF). A
// later header overrides an earlier one; a value that is not a decimal number unsets it.
std::optional<std::uint64_t> content_length(std::string_view head) {
  std::optional<std::uint64_t> length;
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head = head.substr(nl + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !iequals_ascii(line.substr(0, colon), "content-length")) continue;
    std::string_view value = trim_ascii(line.substr(colon + 1));
    std::uint64_t parsed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
      length = parsed;
    } else {
      length.reset();
    }
  }
  return length;
}

// The end of the head (just past its empty line) in `buffer`, when it has arrived.
std::optional<std::size_t> head_end(std::string_view buffer) {
  std::size_t line_start = 0;
  for (;;) {
    auto nl = buffer.find('\n', line_start);
    if (nl == std::string_view::npos) return std::nullopt;
    if (buffer.substr(line_start, nl + 1 - line_start) == "\r\n") return nl + 1;
    line_start = nl + 1;
  }
}

class BeastPageSocket final : public PageSocket {
 public:
  BeastPageSocket() : ws_(io_) {}

  Status open(const PageEndpoint& endpoint, std::chrono::milliseconds read_limit, Clock::time_point deadline) {
    auto& lower = ws_.next_layer();
    lower.set_limits(read_limit, read_limit, deadline);
    if (auto connected = connect(lower, endpoint.address, endpoint.port); !connected) return connected;
    ws_.read_message_max(kMaxMessage);
    error_code ec;
    ws_.handshake(endpoint.host, endpoint.target, ec);
    if (ec) return fail("handshake: " + ec.message());
    return {};
  }

  std::optional<nlohmann::json> call(const std::string& request, std::chrono::milliseconds write_limit,
                                     std::chrono::milliseconds read_limit, Clock::time_point deadline) override {
    ws_.next_layer().set_limits(read_limit, write_limit, deadline);
    error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(request), ec);
    if (ec) return std::nullopt;
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer, ec);
      if (ec) return std::nullopt;
      if (!ws_.got_text()) continue;
      auto bytes = buffer.cdata();
      // The strict reader bounds the nesting it accepts.
      auto reply = strict_json::parse(std::string_view(static_cast<const char*>(bytes.data()), bytes.size()));
      if (!reply) return std::nullopt;
      if (!reply->is_object()) continue;
      auto id = reply->find("id");
      if (id != reply->end() && id->is_number_integer() && *id == 1) return std::move(*reply);
    }
  }

  void close(std::chrono::milliseconds limit) override {
    ws_.next_layer().set_limits(limit, limit, Clock::now() + limit);
    error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }

 private:
  asio::io_context io_;
  websocket::stream<BoundedSocket> ws_;
};

}  // namespace

Result<nlohmann::json> fetch_target_list(std::uint16_t port, std::chrono::milliseconds read_limit,
                                         Clock::time_point deadline) {
  asio::io_context io;
  BoundedSocket stream(io);
  stream.set_limits(read_limit, read_limit, deadline);
  if (auto connected = connect(stream, "127.0.0.1", port); !connected) return fail(std::move(connected.error()));
  std::string request = "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  if (auto written = write_all(stream, request); !written) return fail(std::move(written.error()));

  std::string buffer;
  std::optional<std::size_t> end;
  while (!(end = head_end(buffer))) {
    if (buffer.size() > kMaxListHead) return fail("head too large");
    if (auto more = read_more(stream, buffer); !more) return fail(std::move(more.error()));
  }
  if (*end > kMaxListHead) return fail("head too large");
  auto length = content_length(std::string_view(buffer).substr(0, *end));
  if (!length) return fail("no content length");
  if (*length > kMaxListBody) return fail("body too large");
  std::string body = buffer.substr(*end);
  while (body.size() < *length) {
    if (auto more = read_more(stream, body); !more) return fail(std::move(more.error()));
  }
  body.resize(static_cast<std::size_t>(*length));
  auto targets = strict_json::parse(body);
  if (!targets || !targets->is_array()) return fail("not a JSON array");
  return std::move(*targets);
}

Result<std::unique_ptr<PageSocket>> PageSocket::open(const PageEndpoint& endpoint, std::chrono::milliseconds read_limit,
                                                     Clock::time_point deadline) {
  if (endpoint.secure) return fail("wss is not supported on the loopback");
  auto socket = std::make_unique<BeastPageSocket>();
  if (auto opened = socket->open(endpoint, read_limit, deadline); !opened) return fail(std::move(opened.error()));
  return std::unique_ptr<PageSocket>(std::move(socket));
}

}  // namespace oxtaven::codex_locale
