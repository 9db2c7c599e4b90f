#include <gtest/gtest.h>

#include "engine/engine_error.h"
#include "engine/network.h"

namespace oxtaven::codex_mac_engine {
namespace {

TEST(EngineError, DisplayTextsAreFixedPerVariant) {
  struct Case {
    EngineError error;
    std::string display;
  };
  const Case cases[] = {
      {EngineError::parse("bad xml"), "failed to parse appcast: bad xml"},
      {EngineError::no_items(), "appcast contained no usable items"},
      {EngineError::signature("bad sig"), "signature verification error: bad sig"},
      {EngineError::delta("bad delta"), "delta apply error: bad delta"},
      {EngineError::io("disk full"), "io error: disk full"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(NetworkConfig, AddsItsArgumentsRightAfterTheProgram) {
  struct Case {
    network::NetworkConfig config;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {network::NetworkConfig{}, {"-fsSL"}},
      {network::NetworkConfig::direct(), {"--proxy", "", "--noproxy", "*", "-fsSL"}},
      {network::NetworkConfig::proxy("http://proxy.test:3128"),
       {"--proxy", "http://proxy.test:3128", "--noproxy", "", "-fsSL"}},
  };
  for (const auto& c : cases) {
    process::Command command("/usr/bin/curl");
    c.config.apply_to_command(command);
    command.arg("-fsSL");
    EXPECT_EQ(command.arguments(), c.args);
  }
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine
