// Body slots of the ChatGPT app (installation, update, launch, localisation).
#include "app/command_wiring.h"
#include "chatgpt/chatgpt_commands.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/installation_status.h"
#include "chatgpt/launch/open_app.h"
#include "chatgpt/localization/chinese_settings.h"
#include "chatgpt/update/app_update.h"

namespace oxtaven::app {

void wire_chatgpt_commands(CommandBodies& b) {
  b.detect_codex_installation = codex_update::detect_codex_installation;
  b.set_chatgpt_locale_fallback = commands::set_chatgpt_locale_fallback;
  b.codex_dmg_url = commands::codex_dmg_url;
  b.open_codex_download = commands::open_codex_download;
  b.install_codex_app = commands::install_codex_app;
  b.check_codex_update = codex_update::check_codex_update_blocking;
  b.update_codex_app = [](AppHandle& app, const UpdateCodexAppArgs& a) { return codex_update::update_codex_app_blocking(app, a.request_id, a.expected_from_build, a.expected_to_build, a.expected_path); };
  b.repair_codex_localization = commands::repair_codex_localization;
  b.open_codex_app = [](const std::optional<commands::LocaleRelayInput>&) { return commands::open_codex_app_blocking(); };
}

}  // namespace oxtaven::app
