// The code-signing gate against fixture bundles and the codesign, PlistBuddy and spctl stand-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <mutex>

#include "base/log.h"
#include "engine/codesign.h"
#include "support/fixture_bundle.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_mac_engine::codesign {
namespace {

using testing::BundleSpec;
using ::testing::HasSubstr;
using ::testing::Not;

class CodesignGate : public ::testing::Test {
 protected:
  CodesignGate() {
    previous_sink_ = log::set_sink([this](log::Level level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, std::string(line));
    });
  }
  ~CodesignGate() override { log::set_sink(previous_sink_); }

  std::string bundle(const BundleSpec& spec, const std::string& name = "Codex.app") {
    auto path = dir_ / name;
    testing::make_bundle(path, spec);
    return path.string();
  }
  std::vector<std::string> lines(log::Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level) out.push_back(text);
    return out;
  }

  testing::TempDir dir_;
  testing::ToolLog tool_log_{dir_ / "tools.log"};
  testing::StandInTools tools_;
  log::Sink previous_sink_;
  std::mutex mutex_;
  std::vector<std::pair<log::Level, std::string>> lines_;
};

TEST_F(CodesignGate, PassesOpenAisSignedAcceptedApp) {
  auto path = bundle(BundleSpec{});
  ASSERT_TRUE(gate_reconstructed(path));
  auto infos = lines(log::Level::Info);
  ASSERT_GE(infos.size(), 2u);  // the open-file limit line comes between, on the first raise only
  EXPECT_EQ(infos.front(), "codesign Gatekeeper gate start path=Codex.app");
  EXPECT_EQ(infos.back(), "codesign Gatekeeper gate passed path=Codex.app team=2DC432GLL2");
  EXPECT_TRUE(lines(log::Level::Error).empty());
}

TEST_F(CodesignGate, RefusalsStopAtTheFirstFailingCheck) {
  struct Case {
    const char* what;
    BundleSpec spec;
    std::string text;       // inside Signature
    std::string log_start;  // the error line's start
    bool team_asked;
    bool gatekeeper_asked;
  };
  auto with = [](auto change) {
    BundleSpec spec;
    change(spec);
    return spec;
  };
  const std::string classic =
      "CFBundleIdentifier mismatch: got com.openai.chat, expected com.openai.codex (this is ChatGPT Classic \u2014 a "
      "different product this tool never manages)";
  const Case cases[] = {
      {"broken signature", with([](BundleSpec& s) { s.verify_error = "  Codex.app: a sealed resource is missing or invalid\n"; }),
       "codesign verify failed: Codex.app: a sealed resource is missing or invalid", "codesign gate failed", false,
       false},
      {"ChatGPT Classic", with([](BundleSpec& s) { s.identifier = "com.openai.chat"; }), classic,
       "bundle identity gate failed", false, false},
      {"foreign app", with([](BundleSpec& s) { s.identifier = "com.example.codex"; }),
       "CFBundleIdentifier mismatch: got com.example.codex, expected com.openai.codex", "bundle identity gate failed",
       false, false},
      {"no identifier", with([](BundleSpec& s) { s.identifier.reset(); }), "bundle has no readable CFBundleIdentifier",
       "bundle identity gate failed", false, false},
      {"no team line", with([](BundleSpec& s) { s.team.reset(); }), "no TeamIdentifier in signature",
       "codesign gate failed", true, false},
      // codesign prints "TeamIdentifier=not set" for a bundle re-signed ad hoc.
      {"ad-hoc re-signed", with([](BundleSpec& s) { s.team = "not set"; }),
       "TeamIdentifier mismatch: got not set, expected 2DC432GLL2", "codesign gate failed", true, false},
      {"empty team", with([](BundleSpec& s) { s.team = ""; }), "TeamIdentifier mismatch: got , expected 2DC432GLL2",
       "codesign gate failed", true, false},
      {"other team", with([](BundleSpec& s) { s.team = "ABCDE12345"; }),
       "TeamIdentifier mismatch: got ABCDE12345, expected 2DC432GLL2", "codesign gate failed", true, false},
      {"not notarised", with([](BundleSpec& s) { s.gatekeeper_error = "Codex.app: rejected\nsource=Unnotarized Developer ID"; }),
       "Gatekeeper rejected bundle: Codex.app: rejected\nsource=Unnotarized Developer ID", "Gatekeeper gate failed",
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool_log_.clear();
    lines_.clear();
    auto path = bundle(c.spec);
    auto gate = gate_reconstructed(path);
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error(), EngineError::signature(c.text));
    EXPECT_THAT(lines(log::Level::Error),
                ::testing::ElementsAre(c.log_start + " path=Codex.app error=" + gate.error().display()));
    EXPECT_EQ(tool_log_.text().find("codesign -dv") != std::string::npos, c.team_asked) << tool_log_.text();
    EXPECT_EQ(tool_log_.text().find("spctl") != std::string::npos, c.gatekeeper_asked) << tool_log_.text();
  }
}

TEST_F(CodesignGate, TooManyOpenFilesGetsItsOwnExplanation) {
  BundleSpec spec;
  spec.gatekeeper_error = "Codex.app: Too Many Open Files";
  auto path = bundle(spec);
  auto gate = gate_reconstructed(path);
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().text(),
            "Gatekeeper assessment could not complete because macOS reported too many open files while checking " +
                path +
                ". No files were replaced; raise the macOS maxfiles limit or close file-heavy apps and retry. "
                "raw='Codex.app: Too Many Open Files'");
}

TEST_F(CodesignGate, ToolsThatCannotStartAreIoErrors) {
  auto path = bundle(BundleSpec{});
  {
    tools::ScopedOverride missing(tools::Tool::Codesign, dir_ / "no-codesign");
    EXPECT_EQ(gate_reconstructed(path).error(),
              EngineError::io("spawn codesign: No such file or directory (os error 2)"));
    EXPECT_EQ(team_identifier(path).error(), EngineError::io("spawn codesign: No such file or directory (os error 2)"));
  }
  tools::ScopedOverride missing(tools::Tool::Spctl, dir_ / "no-spctl");
  EXPECT_EQ(gate_reconstructed(path).error(), EngineError::io("spawn spctl: No such file or directory (os error 2)"));
}

TEST_F(CodesignGate, LogNamesTheBundleByItsLastComponent) {
  BundleSpec broken;
  broken.verify_error = "invalid";
  auto path = bundle(broken, "OpenAI Codex.app");
  EXPECT_FALSE(gate_reconstructed(path + "/"));
  auto odd = bundle(broken, "\xFF\xFE.app");
  EXPECT_FALSE(gate_reconstructed(odd));
  EXPECT_THAT(lines(log::Level::Info), ::testing::ElementsAre("codesign Gatekeeper gate start path=OpenAI Codex.app",
                                                              "codesign Gatekeeper gate start path=Codex.app"));
}

TEST(OpenFileLimit, TargetIs32768OrTheHardLimit) {
  EXPECT_EQ(wanted_soft_limit(256, RLIM_INFINITY), 32768u);
  EXPECT_EQ(wanted_soft_limit(256, 10240), 10240u);
  EXPECT_EQ(wanted_soft_limit(65536, RLIM_INFINITY), std::nullopt);
  EXPECT_EQ(wanted_soft_limit(32768, RLIM_INFINITY), std::nullopt);
  EXPECT_EQ(wanted_soft_limit(10240, 10240), std::nullopt);
}

TEST(OpenFileLimit, GatekeeperRaisesTheProcessSoftLimit) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max <= 256) GTEST_SKIP() << "hard open-file limit too low to test";
  rlimit low = original;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  std::vector<std::string> infos;
  auto previous = log::set_sink([&](log::Level level, std::string_view line) {
    if (level == log::Level::Info) infos.emplace_back(line);
  });
  raise_open_file_limit();
  log::set_sink(previous);

  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  rlim_t expected = std::min<rlim_t>(original.rlim_max, kWantedOpenFileLimit);
  EXPECT_EQ(now.rlim_cur, expected);
  EXPECT_THAT(infos, ::testing::ElementsAre("raised process file descriptor soft limit for Gatekeeper previous=256 current=" +
                                            std::to_string(expected)));
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine::codesign
