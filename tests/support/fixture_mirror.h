#pragma once
// A download mirror for tests and the benchmark: HTTPS on 127.0.0.1 with a certificate made at
// start (trust ca_file() in curl), serving byte ranges of in-memory bodies or files, with fault
// modes a real mirror or network shows.
//
// One request per connection (the answer carries "Connection: close"), each on its own thread.
// A request with "Range: bytes=N-" gets 206 from offset N (416 when N is past the end). Unknown
// paths get 404. Each fault kind is one way a real mirror, proxy or hostile server answers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::testing {

struct MirrorFault {
  enum class Kind {
    None,
    Stall,        // send the body up to `at`, then send nothing until release_stalls() or the end
    NotFound,     // 404
    RefuseRange,  // a request with a Range header gets `status` (a whole-file request is served)
    Drop,         // send the body up to `at`, then close the connection without a TLS goodbye
    Oversize,     // announce a Content-Length of `at` bytes, then close
    Chunked,      // send the body with chunked coding and no length; with `at` set, `at` filler
                  // bytes instead of the body (served even for a path without a body)
    IgnoreRange,  // answer a request with a Range header with 200 and the whole body
    Bare416,      // answer a request with a Range header with 416 and no Content-Range
  };
  Kind kind = Kind::None;
  std::uint64_t at = 0;
  int status = 403;
  int times = -1;  // the number of requests it applies to; -1 for every request
};

struct MirrorRequest {
  std::string path;
  std::optional<std::string> range;  // the Range header, when sent
};

class FixtureMirror {
 public:
  FixtureMirror();
  ~FixtureMirror();
  FixtureMirror(const FixtureMirror&) = delete;
  FixtureMirror& operator=(const FixtureMirror&) = delete;

  // "https://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;
  std::string url(std::string_view path) const;
  const std::filesystem::path& ca_file() const;

  void serve(std::string path, std::string body);
  void serve_file(std::string path, std::filesystem::path file);
  void set_fault(std::string path, MirrorFault fault);
  // Limits the body rate of one path (0: unlimited).
  void set_rate(std::string path, std::uint64_t bytes_per_second);
  // Lets every stalled answer, now and later, go on to the end of its body.
  void release_stalls();

  std::vector<MirrorRequest> requests() const;
  std::size_t request_count(std::string_view path) const;
  // Body bytes handed to TLS over all answers so far.
  std::uint64_t body_bytes_sent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::testing
