#include "weixin/loop/loop_timings.h"

#include "base/timings.h"

namespace oxtaven::connect {

LoopTimings LoopTimings::current() {
  LoopTimings t;
  apply_timing_override("loop_stop_check", t.stop_check);
  apply_timing_override("turn_stop_check", t.turn_stop_check);
  apply_timing_override("poll_retry", t.poll_retry);
  apply_timing_override("usage_timeout", t.usage_timeout);
  apply_timing_override("exec_timeout", t.exec_timeout);
  apply_timing_override("chunk_pause", t.ilink.chunk_pause);
  apply_timing_override("app_server_initialize", t.app_server.initialize);
  apply_timing_override("thread_request", t.app_server.thread_request);
  apply_timing_override("turn_deadline", t.app_server.turn_deadline);
  return t;
}

}  // namespace oxtaven::connect
