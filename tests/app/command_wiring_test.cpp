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

  // The Codex account rows answer from the (empty) Codex home of HOME.
  ASSERT_TRUE(bodies.codex_account_status);
  auto account = bodies.codex_account_status();
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->dump(), R"({"mode":"none","ownLogin":false,"ownAccountName":null})");
  auto configured = bodies.is_real_codex_configured(nlohmann::json::parse(
      R"({"gateway_base_url":"https://gw.example/v1","model":"m","provider":"Oxtaven","device_token":"t",)"
      R"("allow_real_write":false})"));
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured->dump(), "false");
  for (bool wired : {static_cast<bool>(bodies.write_real_codex_config), static_cast<bool>(bodies.stable_device_id),
                     static_cast<bool>(bodies.load_persisted_session), static_cast<bool>(bodies.clear_persisted_session)})
    EXPECT_TRUE(wired);

  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace oxtaven::app
