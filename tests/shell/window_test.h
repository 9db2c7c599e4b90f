// The real program under Xvfb, for tests that drive its window: a display of its own, a private
// home, the shell's test log and a page script.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/process.h"
#include "support/temp_dir.h"

namespace oxtaven {

using namespace std::chrono_literals;

inline const char* const kProgram = OXTAVEN_TEST_BINARY_DIR "/src/app/oxtaven";

// The start of a page script: an async function with the shell's test calls (`shell`, `report`),
// `until` (polls a test for up to 90 seconds) and `signIn`. The script goes on inside that
// function and ends it with "})();".
inline const std::string kPagePrelude = R"JS(
(async () => {
  const raw = (m) => window.__OXTAVEN_TEST_POST__(m);
  const shell = async (call, args) => JSON.parse(await raw(JSON.stringify({ kind: 'shell', call, args })));
  const report = (text) => shell('test.report', { text: String(text) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test) => {
    for (const end = Date.now() + 90000; Date.now() < end; await sleep(100)) {
      const found = test();
      if (found) return found;
    }
    throw new Error('no ' + what);
  };
  // Fills the sign-in form as a user types and submits it.
  const signIn = async (identifier, password) => {
    const form = await until('sign-in form', () => document.querySelector('form.ox-signin-form'));
    const type = (name, value) => {
      const input = form.querySelector('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('identifier', identifier);
    type('password', password);
    form.requestSubmit();
  };
)JS";

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Xvfb picks a free display and writes its number on the descriptor we name: its stdout.
    process::Command xvfb("/usr/bin/Xvfb");
    xvfb.args({"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    auto server = process::spawn(xvfb, {.in = process::Stdio::Null, .out = process::Stdio::Pipe, .err = process::Stdio::Null});
    ASSERT_TRUE(server) << server.error();
    xvfb_.emplace(std::move(*server));
    std::string number;
    char c;
    while (::read(xvfb_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') number += c;
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    ASSERT_EQ(::mkdir((dir_ / "runtime").c_str(), 0700), 0);
  }

  void write_page(std::string script) {
    if (auto at = script.find("SNAPSHOT"); at != std::string::npos)
      script.replace(at, 8, "'" + (dir_ / "shot.png").string() + "'");
    std::ofstream(dir_ / "page.js") << script;
  }

  // A stand-in for the system's web browser: the default handler of http and https links,
  // which writes each URL it is given on a line of opened.txt.
  void install_url_handler() {
    const auto script = dir_ / "browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened.txt").string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir_ / "data" / "applications");
    std::ofstream(dir_ / "data" / "applications" / "oxtaven-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=oxtaven-test-browser.desktop\n"
           "x-scheme-handler/https=oxtaven-test-browser.desktop\n";
  }

  // The program at `executable` (a copy placed in a bundle, say) with the window's settings.
  process::Command program(const std::filesystem::path& executable = kProgram) const {
    process::Command c(executable);
    c.env("DISPLAY", display_)
        .env_remove("WAYLAND_DISPLAY")
        .env("GDK_BACKEND", "x11")
        .env("NO_AT_BRIDGE", "1")
        .env("HOME", dir_.path().string())
        .env("XDG_RUNTIME_DIR", (dir_ / "runtime").string())
        .env("XDG_DATA_HOME", (dir_ / "data").string())
        .env("XDG_CACHE_HOME", (dir_ / "cache").string())
        .env("XDG_CONFIG_HOME", (dir_ / "config").string())
        .env("OXTAVEN_TEST_SHELL_LOG", log_path().string())
        .env("OXTAVEN_TEST_SHELL_SCRIPT", (dir_ / "page.js").string())
        .env("MESA_SHADER_CACHE_DISABLE", "true")
        .env("ASAN_OPTIONS", "detect_leaks=0");
    return c;
  }

  std::filesystem::path log_path() const { return dir_ / "shell.log"; }

  // Waits until the log holds `line` after position `from`; returns where it ends.
  std::size_t wait_for(const std::string& line, std::size_t from = 0, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = read_file(log_path());
      if (auto at = log.find(line + "\n", from); at != std::string::npos) return at + line.size() + 1;
      if (log.find("report script error") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no \"" << line << "\" in the log:\n" << read_file(log_path());
    return std::string::npos;
  }

  // Waits for each of `lines` in turn; returns where the last ends, or npos at the first missing.
  template <std::size_t N>
  std::size_t wait_for_each(const std::string (&lines)[N]) {
    std::size_t at = 0;
    for (const auto& line : lines) {
      at = wait_for(line, at);
      if (at == std::string::npos) break;
    }
    return at;
  }

  testing::TempDir dir_;
  std::optional<process::Child> xvfb_;
  std::string display_;
};

}  // namespace oxtaven
