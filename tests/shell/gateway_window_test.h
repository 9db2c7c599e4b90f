// The real program under Xvfb against the fake account gateway over HTTPS: a test CA and, issued
// by it, the gateway's certificate for 127.0.0.1; the gateway (TypeScript, compiled and run by
// Node) with one user; and the program's settings that point the page at it. Tests that use it run
// under tests/platform/with_secret_service.sh, so the keychain commands work.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "shell/window_test.h"

namespace oxtaven {

inline const char* const kUiDir = OXTAVEN_TEST_SOURCE_DIR "/ui";

class GatewayWindowTest : public WindowTest {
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

}  // namespace oxtaven
