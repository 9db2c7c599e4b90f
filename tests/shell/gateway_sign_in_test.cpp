// The real program under Xvfb signs in against the fake account gateway over HTTPS (a certificate
// of a test CA), keeps the session through the real keychain commands (a private Secret Service:
// run under tests/platform/with_secret_service.sh) and restores it after a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "shell/gateway_window_test.h"

namespace oxtaven {
namespace {

// The first run signs in through the form; the second finds the session restored.
const std::string kSignInScript = kPagePrelude + R"JS(
  const signedInAs = () => document.querySelector('.ox-account-email')?.textContent;
  try {
    const b = window.__OXTAVEN_BRIDGE__;
    if ((await shell('test.log', {})).value.includes('report signed in')) {
      await report('restored ' + await until('restored session', signedInAs));
      await b.exit(0);
      return;
    }
    await signIn('user@example.com', 'pass-word-1');
    await report('signed in ' + await until('signed-in view', signedInAs));
    const token = (await b.invoke('load_persisted_session'))?.session?.deviceToken;
    await report('keychain ' + (typeof token === 'string' && token ? 'holds the device token' : 'holds no token'));
    const kept = Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\n');
    await report('local storage ' + (token && kept.includes(token) ? 'holds the device token' : 'holds no token'));
    await b.exit(0);
  } catch (e) {
    await report('script error ' + e);
  }
})();
)JS";

using GatewaySignInTest = GatewayWindowTest;

TEST_F(GatewaySignInTest, SignsInOverHttpsKeepsTheSessionInTheKeychainAndRestoresItAfterARestart) {
  write_page(kSignInScript);
  auto first = process::spawn(signing_program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(first) << first.error();
  const std::string signed_in[] = {
      "report signed in user@example.com",
      "report keychain holds the device token",
      "report local storage holds no token",
  };
  ASSERT_NE(wait_for_each(signed_in), std::string::npos);
  auto ended = first->wait();
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->code(), 0) << ended->display();

  const std::size_t before_restart = read_file(log_path()).size();
  auto second = process::spawn(signing_program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(second) << second.error();
  wait_for("report restored user@example.com", before_restart);
  ended = second->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 0) << ended->display();
}

}  // namespace
}  // namespace oxtaven
