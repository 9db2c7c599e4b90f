// The program's entry in its two modes without a window, run as a real process.
#include <gtest/gtest.h>

#include <string>

#include "base/process.h"
#include "support/temp_dir.h"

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
  process::Command command(kProgram);
  command.args({"--oxtaven-sync-chatgpt-proxy", "--oxtaven-weixin-worker-v1"}).env_remove("HOME");
  auto out = process::run(command, {.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->status.code(), 0) << out->status.display();
  EXPECT_EQ(out->out, "");
  EXPECT_EQ(out->err, "ChatGPT system proxy sync failed: HOME is not set\n");
}

TEST(Entry, TheSyncModeSurvivesAStandardErrorNobodyReads) {
  process::Command command(kProgram);
  command.arg("--oxtaven-sync-chatgpt-proxy").env_remove("HOME");
  auto child = process::spawn(command, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Pipe});
  ASSERT_TRUE(child) << child.error();
  // Closed before the program gets to its error line.
  child->stderr_pipe().reset();
  auto status = child->wait_for(std::chrono::seconds(60));
  ASSERT_TRUE(status && *status) << "still running";
  EXPECT_EQ((*status)->code(), 0) << (*status)->display();
}

// The window mode's start-up failures end the process with 101 before any window exists.
TEST(Entry, WindowStartUpFailuresExitWith101AndOneLine) {
  testing::TempDir dir;
  auto window_mode = [&](std::string runtime) {
    std::filesystem::create_directory(dir / runtime);
    std::filesystem::permissions(dir / runtime, std::filesystem::perms::owner_all);
    process::Command c(kProgram);
    c.arg("--not-a-mode").env("XDG_RUNTIME_DIR", (dir / runtime).string()).env_remove("DISPLAY").env_remove("WAYLAND_DISPLAY");
    return c;
  };
  auto failed_context = process::run(window_mode("a").env("OXTAVEN_TEST_FAIL_CONTEXT", "1"), {.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(failed_context);
  EXPECT_EQ(failed_context->status.code(), 101);
  EXPECT_EQ(failed_context->err, "the generated application context failed during creation: test failure\n");

  auto no_display = process::run(window_mode("b"), {.timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(no_display);
  EXPECT_EQ(no_display->status.code(), 101);
  EXPECT_EQ(no_display->err, "failed to run Oxtaven: cannot open the display\n");
}

}  // namespace
}  // namespace oxtaven
