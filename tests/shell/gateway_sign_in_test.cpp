// The real program under Xvfb signs in against the fake account gateway over HTTPS (a certificate
// of a test CA), keeps the session through the real keychain commands (a private Secret Service:
// run under tests/platform/with_secret_service.sh) and restores it after a restart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "shell/window_test.h"

namespace oxtaven {
namespace {

const char* const kUiDir = OXTAVEN_TEST_SOURCE_DIR "/ui";

// The first run signs in through the form; the second finds the session restored.
constexpr const char* kSignInScript = R"JS(
(async () => {
  const raw = (m) => window.__OXTAVEN_TEST_POST__(m);
  const shell = async (call, args) => JSON.parse(await raw(JSON.stringify({ kind: 'shell', call, args })));
  const report = (text) => shell('test.report', { text: String(text) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test) => {
    for (const end = Date.now() + 60000; Date.now() < end; await sleep(100)) {
      const found = test();
      if (found) return found;
    }
    throw new Error('no ' + what);
  };
  const signedInAs = () => document.querySelector('.ox-account-email')?.textContent;
  try {
    const b = window.__OXTAVEN_BRIDGE__;
    if ((await shell('test.log', {})).value.includes('report signed in')) {
      await report('restored ' + await until('restored session', signedInAs));
      await b.exit(0);
      return;
    }
    const form = await until('sign-in form', () => document.querySelector('form.ox-signin-form'));
    const type = (name, value) => {
      const input = form.querySelector('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('identifier', 'user@example.com');
    type('password', 'pass-word-1');
    form.requestSubmit();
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

class GatewaySignInTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_certificates());
    ASSERT_NO_FATAL_FAILURE(start_gateway());
  }

  void TearDown() override {
    if (gateway_) (void)gateway_->wait();  // it ends when its input closes
  }

  static void run_ok(process::Command command) {
    auto done = process::run(command, {.timeout = 120s});
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(done->status.code(), 0) << done->status.display() << done->err;
  }

  // A test CA and, issued by it, the gateway's certificate for 127.0.0.1.
  void make_certificates() {
    const std::string d = dir_.path().string();
    process::Command ca("/usr/bin/openssl");
    ca.args({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Oxtaven test CA",
             "-keyout", d + "/ca.key", "-out", d + "/ca.pem"});
    run_ok(ca);
    process::Command request("/usr/bin/openssl");
    request.args({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "/gateway.key",
                  "-out", d + "/gateway.csr"});
    run_ok(request);
    std::ofstream(dir_ / "gateway.ext") << "subjectAltName=IP:127.0.0.1\n";
    process::Command sign("/usr/bin/openssl");
    sign.args({"x509", "-req", "-in", d + "/gateway.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
               "-CAcreateserial", "-days", "2", "-extfile", d + "/gateway.ext", "-out", d + "/gateway.pem"});
    run_ok(sign);
  }

  // The fake gateway is TypeScript; Node runs it once compiled.
  void start_gateway() {
    const std::string out = (dir_ / "gateway").string();
    process::Command compile("/usr/bin/node");
    compile.current_dir(kUiDir)
        .args({"node_modules/typescript/bin/tsc", "--outDir", out, "--module", "commonjs", "--target", "es2022",
               "--moduleResolution", "node", "--types", "node", "--esModuleInterop", "--skipLibCheck",
               "test/fakeGateway/main.ts"});
    run_ok(compile);
    process::Command node("/usr/bin/node");
    node.args({out + "/main.js", (dir_ / "gateway.key").string(), (dir_ / "gateway.pem").string(),
               "user@example.com", "pass-word-1"});
    auto started = process::spawn(node, {.in = process::Stdio::Pipe, .out = process::Stdio::Pipe});
    ASSERT_TRUE(started) << started.error();
    gateway_.emplace(std::move(*started));
    char c;
    while (::read(gateway_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') base_url_ += c;
    ASSERT_TRUE(base_url_.starts_with("https://127.0.0.1:")) << base_url_;
  }

  process::Command signing_program() const {
    process::Command c = program();
    c.env("OXTAVEN_TEST_GATEWAY_BASE_URL", base_url_).env("OXTAVEN_TEST_GATEWAY_CERT", (dir_ / "gateway.pem").string());
    return c;
  }

  std::optional<process::Child> gateway_;
  std::string base_url_;
};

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
