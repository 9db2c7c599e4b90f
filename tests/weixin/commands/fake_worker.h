#pragma once
// The test binary doubles as the WeChat worker: started (as a copy) with the worker flag, it
// plays a scripted worker on the real control channel instead of running the gtest cases.
//
// FAKE_WORKER_SCRIPT chooses what it reports until it is stopped:
//   running (default) | starting | error:<message> | expired:<message> | exit (ends at once)
// FAKE_WORKER_LOG, when set, receives the settings it read on standard input.
// FAKE_WORKER_LOCK_DELAY_MS, when set, is how long it waits before it takes `worker.lock`.
//
// Started with kForeignListenerFlag instead, it plays whoever took a dead worker's port: it
// listens on 127.0.0.1, prints its port and a line feed, and then answers every connection as a
// running worker of any account, printing what it was sent.
namespace oxtaven::testing {

// The worker's whole life; the process exit status.
int run_fake_worker();

inline constexpr const char* kForeignListenerFlag = "--foreign-listener";
int run_foreign_listener();

}  // namespace oxtaven::testing
