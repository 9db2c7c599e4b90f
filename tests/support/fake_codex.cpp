// A stand-in for the Codex command-line tool, driven by a scenario file.
//
// FAKE_CODEX_SCENARIO names the scenario; FAKE_CODEX_LOG, when set, receives what the stand-in
// was started with and every line it read. One step per line ("#" starts a comment):
//
//   version <text>          `--version` prints this line (default "codex-cli 0.0.0")
//   version-exit <n>        ... and exits with n (default 0)
//   version-stderr <text>   ... after writing this line on standard error
//   version-hang            ... or waits until killed instead of exiting
//   exec-out <text>         `exec` (also after "--ask-for-approval <policy>") prints this line,
//                           after reading its standard input to the end
//   exec-exit <n>           ... and exits with n (default 0)
//   exec-stderr <text>      ... after writing this line on standard error
//   exec-hang               ... or waits until killed instead of answering
//
// The `app-server` mode runs the remaining steps in order:
//   handshake               expect initialize, answer it, expect initialized
//   expect <method>         read lines until a message with that method; remember its id
//   respond <json>          write the line with every $ID replaced by the remembered id
//   send <text>             write the text and a line feed;  send-crlf: ... and CR LF
//   read                    read one line (e.g. the reply to a request sent with `send`)
//   stderr <text>           write a line on standard error
//   sleep <ms>              pause
//   close-stdout            close standard output
//   exit <n>                exit at once
//   flood <ms> <text>       write the line again and again for that long
//   hang                    wait until killed
// After the last step it reads its input to the end and exits 0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::ofstream log_file;

void log_line(const std::string& text) {
  if (log_file.is_open()) log_file << text << '\n' << std::flush;
}

bool read_line(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  log_line("< " + line);
  return true;
}

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The method of a message line and its raw id text, by plain search (the lines we write are
// compact, with sorted keys).
std::string string_member(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  auto at = line.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return line.substr(at, line.find('"', at) - at);
}

std::string raw_id(const std::string& line) {
  const std::string marker = "\"id\":";
  auto at = line.find(marker);
  if (at == std::string::npos) return "null";
  at += marker.size();
  auto end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

struct Step {
  std::string verb;
  std::string rest;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

int run_app_server(const std::vector<Step>& steps) {
  std::string id = "null";
  auto expect = [&](const std::string& method) {
    std::string line;
    while (read_line(line)) {
      if (string_member(line, "method") == method) {
        id = raw_id(line);
        return true;
      }
    }
    return false;
  };
  for (const auto& [verb, rest] : steps) {
    if (verb == "handshake") {
      if (!expect("initialize")) return 3;
      write_out(R"({"id":)" + id + R"(,"result":{"userAgent":"fake-codex/0.0.0"}})" "\n");
      if (!expect("initialized")) return 3;
    } else if (verb == "expect") {
      if (!expect(rest)) return 3;
    } else if (verb == "respond") {
      write_out(replace_all(rest, "$ID", id) + "\n");
    } else if (verb == "send") {
      write_out(rest + "\n");
    } else if (verb == "send-crlf") {
      write_out(rest + "\r\n");
    } else if (verb == "read") {
      std::string line;
      if (!read_line(line)) return 3;
    } else if (verb == "stderr") {
      std::fputs((rest + "\n").c_str(), stderr);
      std::fflush(stderr);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (verb == "close-stdout") {
      std::fclose(stdout);
    } else if (verb == "exit") {
      std::_Exit(std::stoi(rest));
    } else if (verb == "flood") {
      const auto space = rest.find(' ');
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(rest.substr(0, space)));
      const std::string line = rest.substr(space + 1) + "\n";
      while (std::chrono::steady_clock::now() < until) write_out(line);
    } else if (verb == "hang") {
      for (;;) ::pause();
    }
  }
  std::string line;
  while (read_line(line)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_CODEX_LOG")) log_file.open(log, std::ios::app);
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? " " : "") + argv[i];
  log_line("args " + args);
  log_line("cwd " + std::filesystem::current_path().string());
  const char* home = std::getenv("CODEX_HOME");
  log_line("CODEX_HOME " + std::string(home != nullptr ? home : "(unset)"));
  log_line("pid " + std::to_string(::getpid()));

  std::vector<Step> steps;
  if (const char* path = std::getenv("FAKE_CODEX_SCENARIO")) {
    std::ifstream scenario(path);
    std::string line;
    while (std::getline(scenario, line)) {
      if (line.empty() || line.front() == '#') continue;
      auto space = line.find(' ');
      steps.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
  }
  auto setting = [&](const std::string& verb, const std::string& fallback) {
    for (const auto& s : steps)
      if (s.verb == verb) return s.rest;
    return fallback;
  };

  // The worker runs `exec` behind a global option: "--ask-for-approval never exec ...".
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--ask-for-approval" && argc > 3) mode = argv[3];
  auto write_stderr_lines = [&](const std::string& verb) {
    for (const auto& s : steps)
      if (s.verb == verb) std::fputs((s.rest + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
  if (mode == "--version") {
    write_out(setting("version", "codex-cli 0.0.0") + "\n");
    write_stderr_lines("version-stderr");
    for (const auto& s : steps)
      if (s.verb == "version-hang") for (;;) ::pause();
    return std::stoi(setting("version-exit", "0"));
  }
  if (mode == "exec") {
    std::string line;
    while (read_line(line)) {
    }
    for (const auto& s : steps)
      if (s.verb == "exec-hang") for (;;) ::pause();
    for (const auto& s : steps)
      if (s.verb == "exec-out") write_out(s.rest + "\n");
    write_stderr_lines("exec-stderr");
    return std::stoi(setting("exec-exit", "0"));
  }
  if (mode == "app-server") return run_app_server(steps);
  std::fputs("fake codex: unknown mode\n", stderr);
  return 2;
}
