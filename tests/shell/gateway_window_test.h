// The real program under Xvfb against the fake account gateway (ui/test/fakeGateway, run by Node)
// over HTTPS: a test CA made at test time, the gateway's certificate for 127.0.0.1 issued by it,
// and the program's test seams pointing the page at that gateway.
#pragma once

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_test.h"

namespace oxtaven {

inline const char* const kUiDir = OXTAVEN_TEST_SOURCE_DIR "/ui";

// What a page script against the gateway starts with: shell(call, args), report(text) into the
// shell's log, until(what, test) polling for up to a minute, the bridge as b, signedInAs() and
// submitSignIn(form), which signs in as the gateway's user through the form.
inline constexpr std::string_view kGatewayPageHelpers = R"JS(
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
  const b = window.__OXTAVEN_BRIDGE__;
  const signedInAs = () => document.querySelector('.ox-account-email')?.textContent;
  const submitSignIn = (form) => {
    const type = (name, value) => {
      const input = form.querySelector('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('identifier', 'user@example.com');
    type('password', 'pass-word-1');
    form.requestSubmit();
  };
)JS";

// A page script: the helpers, then `body` inside an async function; a throw is reported as
// "script error", which ends every wait_for at once.
inline std::string gateway_page(std::string_view body) {
  return "(async () => {\n" + std::string(kGatewayPageHelpers) + "  try {\n" + std::string(body) +
         "\n  } catch (e) {\n    await report('script error ' + e);\n  }\n})();\n";
}

class GatewayWindowTest : public WindowTest {
 protected:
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

  // The fake gateway is TypeScript; Node runs it once compiled. It knows the one user
  // user@example.com; `extra` are its further arguments (an update to offer).
  void start_gateway(const std::vector<std::string>& extra = {}) {
    const std::string out = (dir_ / "gateway").string();
    process::Command compile(OXTAVEN_NODE);
    compile.current_dir(kUiDir)
        .args({"node_modules/typescript/bin/tsc", "--outDir", out, "--module", "commonjs", "--target", "es2022",
               "--moduleResolution", "node", "--types", "node", "--esModuleInterop", "--skipLibCheck",
               "test/fakeGateway/main.ts"});
    run_ok(compile);
    process::Command node(OXTAVEN_NODE);
    node.args({out + "/main.js", (dir_ / "gateway.key").string(), (dir_ / "gateway.pem").string(),
               "user@example.com", "pass-word-1"});
    node.args(extra);
    auto started = process::spawn(node, {.in = process::Stdio::Pipe, .out = process::Stdio::Pipe});
    ASSERT_TRUE(started) << started.error();
    gateway_.emplace(std::move(*started));
    char c;
    while (::read(gateway_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') base_url_ += c;
    ASSERT_TRUE(base_url_.starts_with("https://127.0.0.1:")) << base_url_;
  }

  // The program (at `executable`) with its page pointed at the gateway, whose certificate the
  // web view accepts for that host alone.
  process::Command gateway_program(const std::filesystem::path& executable = kProgram) const {
    process::Command c = program(executable);
    c.env("OXTAVEN_TEST_GATEWAY_BASE_URL", base_url_).env("OXTAVEN_TEST_GATEWAY_CERT", (dir_ / "gateway.pem").string());
    return c;
  }

  std::optional<process::Child> gateway_;
  std::string base_url_;
};

}  // namespace oxtaven
