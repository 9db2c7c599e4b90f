// The program's entry in its two modes without a window, run as a real process.
#include <gtest/gtest.h>

#include <string>

#include "base/process.h"

namespace oxtaven {
namespace {

const char* const kProgram = OXTAVEN_TEST_BINARY_DIR "/src/app/oxtaven";

process::Output run_program(std::initializer_list<std::string_view> args) {
  process::Command command(kProgram);
  command.args(args);
  auto out = process::run(command, {.timeout = std::chrono::seconds(60)});
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  return out ? *out : process::Output{};
}

TEST(Entry, AFailingWorkerExitsWithOneAndPrintsNothing) {
  for (auto extra : {"", "--oxtaven-sync-chatgpt-proxy"}) {
    auto out = *extra ? run_program({"--oxtaven-weixin-worker-v1", extra}) : run_program({"--oxtaven-weixin-worker-v1"});
    EXPECT_EQ(out.status.code(), 1) << out.status.display();
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
  }
}

TEST(Entry, AFailingProxySyncPrintsOneLineAndExitsWithZero) {
  auto out = run_program({"--oxtaven-sync-chatgpt-proxy", "--oxtaven-weixin-worker-v1"});
  EXPECT_EQ(out.status.code(), 0) << out.status.display();
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "ChatGPT system proxy sync failed: the proxy sync mode is not built in this version\n");
}

}  // namespace
}  // namespace oxtaven
