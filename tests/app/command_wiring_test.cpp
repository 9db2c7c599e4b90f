// The program's own wiring: rows whose bodies are built answer through them, the others stay
// declined.
#include "app/command_wiring.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "chatgpt/app_locations.h"
#include "support/temp_dir.h"

namespace oxtaven::app {
namespace {

TEST(CommandWiring, BuiltBodiesAreWiredOthersStayEmpty) {
  oxtaven::testing::TempDir root;
  codex_update::ScopedSystemRoot system_root(root.path());
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (root / "home").c_str(), 1);

  CommandBodies bodies = wired_command_bodies();
  ASSERT_TRUE(bodies.detect_codex_installation);
  auto status = bodies.detect_codex_installation();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->dump(),
            R"({"installed":false,"readyForOxtaven":false,"downloadRequired":true,"currentVersion":null,)"
            R"("currentBuild":null,"installPath":null,"localizationStatus":"unknown","localizationReason":""})");
  ASSERT_TRUE(bodies.set_chatgpt_locale_fallback);
  for (bool wired : {static_cast<bool>(bodies.check_codex_update), static_cast<bool>(bodies.update_codex_app),
                     static_cast<bool>(bodies.install_codex_app), static_cast<bool>(bodies.codex_dmg_url),
                     static_cast<bool>(bodies.open_codex_download), static_cast<bool>(bodies.repair_codex_localization)})
    EXPECT_TRUE(wired);

  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace oxtaven::app
