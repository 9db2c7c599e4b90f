#pragma once
// Whether the OpenAI configuration host answers through the locale relay: a CONNECT tunnel
// through the relay (over TLS when it is secure), TLS with the OpenAI host inside it, and one
// POST /v1/initialize. Status 200 or 401 counts as reachable. Network trouble is never an
// error, only a false answer.
//
// Both TLS handshakes send the server name and verify the chain against the system's trust
// store and the name against the certificate. Stateless; several probes may run at once.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::commands {

struct RelayProbeTimings {
  // Bounds each connect, and each read and write once connected; not the probe as a whole.
  std::chrono::milliseconds io{5000};
};

// The relay as the probe needs it: `host` is also the relay's TLS server name.
struct RelayEndpoint {
  std::string host;
  std::uint16_t port = 0;
  bool secure = false;
};

// The status code of an HTTP/1.x answer's first line: "HTTP/1." versions only, the code an
// unsigned 16-bit decimal with an optional "+"; nothing for anything else.
std::optional<std::uint16_t> http_status(std::string_view bytes);

// One attempt against one resolved address of the relay; nothing on any failure.
std::optional<std::uint16_t> openai_status_through_relay(const RelayEndpoint& relay, const sockaddr* address,
                                                         socklen_t address_length, RelayProbeTimings timings = {});

// Tries every address the relay host resolves to, in order, until one answers 200 or 401.
bool probe_locale_relay(const RelayEndpoint& relay, RelayProbeTimings timings = {});

#ifdef OXTAVEN_TEST_HOOKS
// Trusts the certificates in `pem_file` besides the system's, for every later handshake of the
// probe (nothing: the system's alone).
void set_extra_trusted_ca(std::optional<std::filesystem::path> pem_file);
#endif

}  // namespace oxtaven::commands
