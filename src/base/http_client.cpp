#include "base/http_client.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "base/timings.h"
#include "base/url.h"

namespace oxtaven::http {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

enum class Phase { Connecting, AwaitingHead, Body };
enum class Abort { None, ConnectDeadline, Deadline, Stop };

// One request's connection and the state its guard watches. Everything runs on `strand`.
struct Exchange {
  Exchange(asio::any_io_executor executor, std::shared_ptr<void> owner, ssl::context& tls)
      : owner(std::move(owner)), strand(asio::make_strand(executor)), stream(strand, tls), guard_timer(strand) {}

  std::shared_ptr<void> owner;  // keeps the TLS context alive as long as the connection

  asio::strand<asio::any_io_executor> strand;
  ssl::stream<tcp::socket> stream;
  asio::steady_timer guard_timer;
  Phase phase = Phase::Connecting;
  Abort abort = Abort::None;
  bool done = false;
  Clock::time_point connect_deadline;
  Clock::time_point deadline;
  const std::atomic<bool>* stop = nullptr;
  asio::cancellation_state caller;

  void close() {
    boost::system::error_code ignored;
    stream.next_layer().close(ignored);
  }
};

Failure failure(FailureKind kind, std::string text) { return Failure{kind, std::move(text)}; }

// Watches a request in flight: closes its connection when the stop flag is set, when the caller
// drops the request, or when the deadline of the current phase passes.
asio::awaitable<void> guard(std::shared_ptr<Exchange> ex, std::chrono::milliseconds poll) {
  while (!ex->done) {
    auto now = Clock::now();
    Abort reason = Abort::None;
    if ((ex->stop && ex->stop->load()) || ex->caller.cancelled() != asio::cancellation_type::none) {
      reason = Abort::Stop;
    } else if (ex->phase == Phase::Connecting && now >= ex->connect_deadline) {
      reason = Abort::ConnectDeadline;
    } else if (now >= ex->deadline) {
      reason = Abort::Deadline;
    }
    if (reason != Abort::None) {
      ex->abort = reason;
      ex->close();
      co_return;
    }
    auto next = std::min(now + poll, ex->phase == Phase::Connecting ? ex->connect_deadline : ex->deadline);
    ex->guard_timer.expires_at(next);
    co_await ex->guard_timer.async_wait(kTuple);
  }
}

// The failure for an operation error, judged by why the guard closed the connection, if it did.
Failure judge(const Exchange& ex, const boost::system::error_code& ec) {
  switch (ex.abort) {
    case Abort::Stop:
      return failure(FailureKind::Cancelled, "request cancelled");
    case Abort::ConnectDeadline:
      return failure(FailureKind::ConnectTimeout, "operation timed out while connecting");
    case Abort::Deadline:
      if (ex.phase == Phase::Connecting) return failure(FailureKind::ConnectTimeout, "operation timed out while connecting");
      if (ex.phase == Phase::Body) return failure(FailureKind::BodyStream, "operation timed out");
      return failure(FailureKind::Timeout, "operation timed out");
    case Abort::None:
      break;
  }
  if (ec == asio::error::operation_aborted) return failure(FailureKind::Cancelled, "request cancelled");
  switch (ex.phase) {
    case Phase::Connecting: return failure(FailureKind::Connect, ec.message());
    case Phase::AwaitingHead: return failure(FailureKind::Transport, ec.message());
    case Phase::Body: return failure(FailureKind::BodyStream, ec.message());
  }
  return failure(FailureKind::Transport, ec.message());
}

#ifdef OXTAVEN_TEST_HOOKS
std::optional<std::uint16_t> test_resolve(std::string_view host) {
  const char* env = std::getenv(kTestResolveEnv);
  if (!env) return std::nullopt;
  auto value = keyed_list_value(env, host);
  if (!value) return std::nullopt;
  int port = std::atoi(std::string(*value).c_str());
  if (port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
  return std::nullopt;
}
#endif

struct Target {
  bool tls = false;
  std::string host;  // without brackets
  std::string host_header;
  std::uint16_t port = 0;
  std::string path_and_query;
};

Result<Target> target_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail(parsed.error());
  const url::Url& u = *parsed;
  if ((u.scheme() != "https" && u.scheme() != "http") || u.host().empty()) return fail("unsupported URL");
  Target t;
  t.tls = u.scheme() == "https";
  t.host = std::string(u.host());
  if (t.host.size() > 2 && t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
  t.host_header = std::string(u.host());
  if (u.port()) t.host_header += ":" + std::to_string(*u.port());
  t.port = *u.port_or_known_default();
  t.path_and_query = u.path();
  if (u.query()) t.path_and_query += "?" + *u.query();
  return t;
}

template <class Stream>
asio::awaitable<Outcome> exchange_on(Exchange& ex, Stream& stream, bhttp::request<bhttp::string_body>& req,
                                     std::uint64_t body_limit) {
  ex.phase = Phase::AwaitingHead;
  auto [wec, written] = co_await bhttp::async_write(stream, req, kTuple);
  if (wec) co_return std::unexpected(judge(ex, wec));

  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [hec, head] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
  if (hec) co_return std::unexpected(judge(ex, hec));

  Response response;
  response.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) response.headers.emplace_back(field.name_string(), field.value());

  ex.phase = Phase::Body;
  std::string body;
  char frame[65536];
  while (!parser.is_done()) {
    parser.get().body().data = frame;
    parser.get().body().size = sizeof frame;
    auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return std::unexpected(judge(ex, ec));
    std::size_t got = sizeof frame - parser.get().body().size;
    // The frame is judged before it is kept, so a reply never holds more than the limit.
    if (got > body_limit - std::min<std::uint64_t>(body.size(), body_limit))
      co_return std::unexpected(failure(FailureKind::BodyTooLarge, "body too large"));
    body.append(frame, got);
  }
  response.body = std::move(body);
  co_return response;
}

asio::awaitable<Outcome> run_exchange(std::shared_ptr<Exchange> ex, Target target, Request request,
                                      std::chrono::milliseconds poll) {
  ex->caller = co_await asio::this_coro::cancellation_state;
  asio::co_spawn(ex->strand, guard(ex, poll), asio::detached);
  struct Finish {
    Exchange& ex;
    ~Finish() {
      ex.done = true;
      ex.guard_timer.cancel();
      ex.close();
    }
  } finish{*ex};

  bhttp::request<bhttp::string_body> req;
  req.method_string(request.method);
  req.target(target.path_and_query);
  req.version(11);
  req.insert("host", target.host_header);
  for (const auto& [name, value] : request.headers) req.insert(name, value);
  if (request.send_body) {
    req.body() = std::move(request.body);
    req.prepare_payload();
  }

  tcp::endpoint endpoint;
  bool resolved = false;
#ifdef OXTAVEN_TEST_HOOKS
  if (auto port = test_resolve(target.host)) {
    endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), *port);
    resolved = true;
  }
#endif
  if (resolved) {
    auto [ec] = co_await ex->stream.next_layer().async_connect(endpoint, kTuple);
    if (ec) co_return std::unexpected(judge(*ex, ec));
  } else {
    tcp::resolver resolver(ex->strand);
    auto [rec, results] = co_await resolver.async_resolve(target.host, std::to_string(target.port), kTuple);
    if (rec) co_return std::unexpected(judge(*ex, rec));
    if (ex->abort != Abort::None) co_return std::unexpected(judge(*ex, asio::error::operation_aborted));
    auto [cec, ep] = co_await asio::async_connect(ex->stream.next_layer(), results, kTuple);
    if (cec) co_return std::unexpected(judge(*ex, cec));
  }

  if (!target.tls) co_return co_await exchange_on(*ex, ex->stream.next_layer(), req, request.body_limit);

  boost::system::error_code not_an_address;
  asio::ip::make_address(target.host, not_an_address);
  // A name goes out for virtual hosting; an address literal never does.
  if (not_an_address) SSL_set_tlsext_host_name(ex->stream.native_handle(), target.host.c_str());
  ex->stream.set_verify_mode(ssl::verify_peer);
  ex->stream.set_verify_callback(ssl::host_name_verification(target.host));
  auto [hec] = co_await ex->stream.async_handshake(ssl::stream_base::client, kTuple);
  if (hec) co_return std::unexpected(judge(*ex, hec));
  co_return co_await exchange_on(*ex, ex->stream, req, request.body_limit);
}

}  // namespace

struct Client::Impl {
  Timings timings;
  ssl::context tls{ssl::context::tls_client};
};

Client::Client(Timings timings) : impl_(std::make_shared<Impl>()) {
  impl_->timings = timings;
  impl_->tls.set_default_verify_paths();
#ifdef OXTAVEN_TEST_HOOKS
  if (const char* ca = std::getenv(kTestCaFileEnv)) {
    boost::system::error_code ignored;
    impl_->tls.load_verify_file(ca, ignored);
  }
#endif
}

Client::~Client() = default;

asio::awaitable<Outcome> Client::send(Request request) const {
  auto target = target_of(request.url);
  if (!target) co_return std::unexpected(failure(FailureKind::InvalidRequest, target.error()));
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(value)) co_return std::unexpected(failure(FailureKind::InvalidRequest, "failed to parse header value"));
  }
  auto impl = impl_;
  auto ex = std::make_shared<Exchange>(co_await asio::this_coro::executor, impl, impl->tls);
  auto now = Clock::now();
  ex->deadline = now + request.timeout;
  ex->connect_deadline = std::min(ex->deadline, now + impl->timings.connect);
  ex->stop = request.stop;
  co_return co_await asio::co_spawn(ex->strand, run_exchange(ex, std::move(*target), std::move(request),
                                                             impl->timings.stop_poll),
                                    asio::use_awaitable);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 32 && c != '\t') || c == 127;
  });
}

}  // namespace oxtaven::http
