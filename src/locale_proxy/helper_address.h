#pragma once
// Where the per-user helper daemon listens, and how to tell that it is ours and answering.
//
// Both programs compile this: the daemon binds to helper_address() and serves the identity
// answer; the main program and the reconciliation probe it with helper_ready().
#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxtaven::macos_proxy_runtime {

struct HelperTimings {
  std::chrono::milliseconds connect{150};
  std::chrono::milliseconds read{150};
};

// The per-user port: (uid mod 30000) + 25100, so 25100 to 55099.
std::uint16_t helper_port(std::uint32_t uid);
// 127.0.0.1 and the port of this process's real user id.
sockaddr_in helper_address();

#ifdef OXTAVEN_TEST_HOOKS
// Moves this user's helper port (helper_address, local_prefix, original_pac_url, helper_ready)
// for tests and the copies of our programs they start.
inline constexpr const char* kTestHelperPortVariable = "OXTAVEN_TEST_HELPER_PORT";
#endif

// "oxtaven-locale-helper-v1:" and the user id in decimal: the body of the health answer.
std::string identity_answer(std::uint32_t uid);
// The 24-byte readiness request.
inline constexpr std::string_view kReadinessRequest = "GET /health HTTP/1.0\r\n\r\n";

// "http://127.0.0.1:<port>/oxtaven-locale/": the prefix of every wrapped PAC URL this user's
// helper serves.
std::string local_prefix();
std::string local_prefix(std::uint32_t uid);
// "http://127.0.0.1:<port>/oxtaven-original/" + digest + ".pac": where the helper serves the
// user's own PAC that the wrapped PAC of the same digest was made from.
std::string original_pac_url(std::string_view wrapper_digest);

// True when this user's helper daemon answers at helper_address(): connect and read are each
// bounded by `timings`, the answer (at most 512 bytes, valid UTF-8) must end with this user's
// identity answer, and the listening socket must belong to this user (a process of another
// user holding the port is never taken for ours, whatever it answers). Stateless; any thread.
bool helper_ready(HelperTimings timings = {});
// The same probe against another port; lets tests run fake daemons.
bool helper_ready_at(std::uint16_t port, HelperTimings timings = {});

// A relay host: 1 to 253 bytes, each an ASCII letter, digit, "." or "-". Nothing else is
// checked (label lengths, empty labels and outer dots all pass).
bool valid_host(std::string_view host);

}  // namespace oxtaven::macos_proxy_runtime
