#pragma once
// The test binary doubles as the WeChat worker: started (as a copy) with the worker flag, it
// plays a scripted worker on the real control channel instead of running the gtest cases.
//
// FAKE_WORKER_SCRIPT chooses what it reports until it is stopped:
//   running (default) | starting | error:<message> | expired:<message> | exit (ends at once)
// FAKE_WORKER_LOG, when set, receives the settings it read on standard input.
namespace oxtaven::testing {

// The worker's whole life; the process exit status.
int run_fake_worker();

}  // namespace oxtaven::testing
