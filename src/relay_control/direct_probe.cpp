#include "relay_control/direct_probe.h"

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "locale_proxy/pac.h"
#include "relay_control/system_proxy_route.h"

namespace oxtaven::commands {

std::string openai_initialize_url() {
  return "https://" + std::string(macos_proxy_runtime::kOpenAiConfigHost) + "/v1/initialize";
}

bool openai_config_reachable() {
  const std::string target = openai_initialize_url();
  auto route = system_proxy_route::system_route(target, "/chatgpt.pac", std::chrono::seconds(3));
  process::Command curl(tools::path(tools::Tool::Curl));
  curl.args({"--silent", "--output", "/dev/null", "--write-out", "%{http_code}", "--connect-timeout", "3",
             "--max-time", "5", "--proto", "=https", "--request", "POST", "--header", "content-type: application/json",
             "--data", "{}"});
  if (route) curl.arg("--proxy").arg(*route);
  curl.arg(target);
  auto out = process::run(curl, {.timeout = tools::deadline(tools::Tool::Curl)});
  if (!out) return false;
  const std::string text = utf8_lossy(out->out);
  const auto code = trim_unicode(text);
  return code == "200" || code == "401";
}

}  // namespace oxtaven::commands
