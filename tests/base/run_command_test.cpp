#include "base/run_command.h"

#include <gtest/gtest.h>

namespace oxtaven::commands {
namespace {

process::Command sh(std::string script) {
  process::Command c("/bin/sh");
  c.arg("-c").arg(std::move(script));
  return c;
}

TEST(RunCommand, TurnsAFailureIntoOneText) {
  struct Case {
    const char* script;
    const char* error;  // nullptr: success
    std::chrono::milliseconds deadline = std::chrono::seconds(10);
  };
  const Case cases[] = {
      {"echo output is dropped; echo warnings too >&2", nullptr},
      {"printf ' \\n\\t ' >&2; exit 1", "命令退出状态: exit status: 1"},
      {"exit 1", "命令退出状态: exit status: 1"},
      {"kill -KILL $$", "命令退出状态: signal: 9 (SIGKILL)"},
      {"echo stdout is not the message; printf '  挂载失败 \\n' >&2; exit 2", "挂载失败"},
      // U+3000 and U+00A0 are white space too.
      {"printf '\\343\\200\\200 line one\\nline two\\302\\240\\n' >&2; exit 1", "line one\nline two"},
      {"printf 'bad \\377 byte\\n' >&2; exit 1", "bad \xEF\xBF\xBD byte"},
      // Standard input is the null device, so a tool that reads it sees its end at once.
      {"readlink /proc/$$/fd/0 >&2; exit 1", "/dev/null"},
      // A hung tool is stopped at its deadline, and so is one that exited with 0 while what it
      // started held its output open: neither is a success.
      {"sleep 30", "命令没有在限定时间内结束", std::chrono::milliseconds(300)},
      {"sleep 30 & exit 0", "命令没有在限定时间内结束", std::chrono::milliseconds(300)},
  };
  for (const auto& c : cases) {
    auto r = run_command(sh(c.script), c.deadline);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.script << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.script;
      EXPECT_EQ(r.error(), c.error) << c.script;
    }
  }
}

TEST(RunCommand, CannotStartGivesTheSystemsText) {
  auto r = run_command(process::Command("/nonexistent/hdiutil").arg("attach"), std::chrono::seconds(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace oxtaven::commands
