// Waiting for the app's window through the window list, and the listening-socket owners.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chatgpt/launch/open_app.h"
#include "platform/listening_sockets.h"
#include "support/fake_window_list.h"
#include "support/fixture_app_image.h"
#include "support/fixture_bundle.h"
#include "support/temp_dir.h"

namespace oxtaven::app_preparation {
namespace {

namespace fs = std::filesystem;
using platform::WindowInfo;

constexpr std::string_view kTimeout = "ChatGPT 已收到打开请求，但尚未显示窗口，请稍后重试";

WindowWaitTimings quick() { return {std::chrono::milliseconds(100), std::chrono::milliseconds(20)}; }

class WindowWait : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_bundle(bundle(), {});
    testing::make_executable_stubborn(bundle());
    // A helper process of the app, from its Frameworks folder.
    auto helper = bundle() / "Contents/Frameworks/Helper.app/Contents/MacOS/Codex";
    fs::create_directories(helper.parent_path());
    fs::copy_file(bundle() / "Contents/MacOS/Codex", helper);
  }
  fs::path bundle() const { return dir_ / "Applications/ChatGPT.app"; }

  testing::TempDir dir_;
  testing::FakeWindowList windows_;
};

TEST_F(WindowWait, OnlyANormalWindowOfAProcessInsideTheBundleCounts) {
  auto app = testing::start_app(bundle());
  auto helper = testing::start_app(bundle() / "Contents/Frameworks/Helper.app");
  const std::int32_t app_pid = app.pid(), helper_pid = helper.pid(), own = ::getpid();
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"another program", {{0, own}}, false},
      {"app at a higher layer", {{3, app_pid}, {-1, app_pid}}, false},
      {"app without a layer", {{std::nullopt, app_pid}}, false},
      {"no owner", {{0, std::nullopt}}, false},
      {"gone process", {{0, 1 << 30}}, false},
      {"app behind others", {{0, own}, {3, app_pid}, {0, app_pid}}, true},
      {"helper in Frameworks", {{0, helper_pid}}, true},
  };
  for (const auto& c : cases) {
    windows_.set(c.windows);
    auto waited = wait_for_window(bundle(), quick());
    EXPECT_EQ(waited.has_value(), c.shown) << c.name;
    if (!c.shown && !waited) {
      EXPECT_EQ(waited.error(), kTimeout) << c.name;
    }
  }
  // Through a symbolic link to the bundle: the link is resolved before comparing.
  fs::create_directory_symlink(bundle(), dir_ / "Linked.app");
  windows_.set(std::vector<WindowInfo>{{0, app_pid}});
  EXPECT_TRUE(wait_for_window(dir_ / "Linked.app", quick()));
}

TEST_F(WindowWait, FirstLookIsImmediateAndLaterOnesRepeatUntilTheLimit) {
  auto app = testing::start_app(bundle());
  windows_.set(std::vector<WindowInfo>{{0, app.pid()}});
  EXPECT_TRUE(wait_for_window(bundle(), {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}));
  EXPECT_EQ(windows_.queries(), 1);

  windows_.set(std::vector<WindowInfo>{});
  auto waited = wait_for_window(bundle(), quick());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), kTimeout);
  EXPECT_GT(windows_.queries(), 3);
}

TEST_F(WindowWait, NoListAndNoBundleFailAtOnce) {
  windows_.set(std::nullopt);
  auto waited = wait_for_window(bundle(), quick());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "暂时无法检查 ChatGPT 窗口");

  windows_.set(std::vector<WindowInfo>{});
  waited = wait_for_window(dir_ / "Missing.app", quick());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "无法检查 ChatGPT 安装目录");
}

TEST(SystemWindowList, LinuxGivesNoListSoTheWaitSaysItCannotCheck) {
  EXPECT_EQ(platform::on_screen_windows(), std::nullopt);
  testing::TempDir dir;
  auto waited = wait_for_window(dir.path(), quick());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "暂时无法检查 ChatGPT 窗口");
}

TEST(ListeningSockets, ListenersOnThePortWithTheirHolders) {
  auto listen_on = [](int family, const char* address) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      ::inet_pton(AF_INET, address, &in->sin_addr);
      length = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, address, &in6->sin6_addr);
      length = sizeof *in6;
    }
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&storage), length), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length), 0);
    std::uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return std::pair{fd, port};
  };
  auto [fd4, port4] = listen_on(AF_INET, "127.0.0.1");
  auto listed = platform::tcp_listeners(port4);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].local_address, "127.0.0.1");
  EXPECT_EQ((*listed)[0].owners, std::vector<pid_t>{::getpid()});

  // A connected (not listening) socket on the port is not a listener.
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port4);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(platform::tcp_listeners(port4)->size(), 1u);
  ::close(client);
  ::close(fd4);
  EXPECT_TRUE(platform::tcp_listeners(port4)->empty());

  int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) GTEST_SKIP() << "no IPv6";
  ::close(probe);
  auto [fd6, port6] = listen_on(AF_INET6, "::1");
  listed = platform::tcp_listeners(port6);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].local_address, "::1");
  EXPECT_EQ((*listed)[0].owners, std::vector<pid_t>{::getpid()});
  ::close(fd6);
}

}  // namespace
}  // namespace oxtaven::app_preparation
