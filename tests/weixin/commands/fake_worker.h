#pragma once
// The test binary doubles as the WeChat worker: started (as a copy) with the worker flag, it
// plays a scripted worker on the real control channel instead of running the gtest cases.
//
// FAKE_WORKER_SCRIPT chooses what it reports until it is stopped:
//   running (default) | starting | error:<message> | expired:<message> | exit (ends at once)
//   | stall (listens and publishes its endpoint but never serves; only a signal stops it)
// FAKE_WORKER_LOG, when set, receives the settings it read on standard input.
// FAKE_WORKER_LOCK_DELAY_MS, when set, is how long it waits before it takes `worker.lock`.
// Like the real worker, it stops on SIGTERM as on a stop request, and removes its endpoint
// before it closes its listener.
//
// Started with kForeignListenerFlag instead, it plays whoever took a dead worker's port: it
// listens on 127.0.0.1, or on the IPv4 or IPv6 address given after the port (on the port given
// after the flag, else on one the system picks), prints its port and a line feed, and then
// answers every connection as a running worker of any account, printing what it was sent.
//
// Started with kFloodFlag and a port, it plays another user crowding that port: it connects in a
// loop and holds what it opens without sending anything (the oldest is let go at its descriptor
// limit), printing a line feed once its first connection is made.
#include <cstdint>
#include <optional>
#include <string>

#include "base/process.h"

namespace oxtaven::testing {

// The worker's whole life; the process exit status.
int run_fake_worker();

inline constexpr const char* kForeignListenerFlag = "--foreign-listener";
int run_foreign_listener(std::uint16_t port, const std::string& address = "127.0.0.1");

inline constexpr const char* kFloodFlag = "--flood";
int run_flood(std::uint16_t port);

// A child started as one of the roles above that prints a line when ready.
struct Peer {
  process::Child child;
  std::string first_line;
  // Starts `command` and waits (20 s at most) for its first line.
  static std::optional<Peer> start(const process::Command& command);
  // Ends it; everything it printed after its first line.
  std::string finish();
};

// `command` run as the user nobody (only root can), or as it is.
process::Command as_nobody(const process::Command& command);

}  // namespace oxtaven::testing
