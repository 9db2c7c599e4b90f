#include "chatgpt/localization/chinese_settings.h"

#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>

#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/run_command.h"
#include "base/strict_json.h"
#include "base/text.h"
#include "base/tools.h"
#include "chatgpt/installed_codex.h"
#include "engine/swap/swap.h"

namespace oxtaven::app_preparation {

nlohmann::ordered_json LocaleRepairResult::to_json() const {
  nlohmann::ordered_json j;
  j["downloadRequired"] = download_required;
  return j;
}

}  // namespace oxtaven::app_preparation

namespace oxtaven::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kPreferencesIntl = {{
    {"selected_languages", kChineseLanguages},
    {"accept_languages", kChineseLanguages},
}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kLocalStateIntl = {{{"app_locale", "zh-CN"}}};

// One writer at a time in this process; other processes are kept apart by the unique names.
std::mutex g_settings_mutex;

Status run_defaults(std::initializer_list<std::string_view> args) {
  process::Command command(tools::path(tools::Tool::Defaults));
  command.args(args);
  return run_command(command, tools::deadline(tools::Tool::Defaults));
}

}  // namespace

const CodexJsonChange& preferences_change() {
  static const CodexJsonChange change{"Preferences", kPreferencesIntl};
  return change;
}

const CodexJsonChange& local_state_change() {
  static const CodexJsonChange change{"Local State", kLocalStateIntl};
  return change;
}

Status update_codex_json(const fs::path& file, const CodexJsonChange& change) {
  std::lock_guard lock(g_settings_mutex);
  const std::string label(change.label);

  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(file, ec));
  nlohmann::json document = nlohmann::json::object();
  if (existed) {
    auto text = fs_ops::read_regular_file_bounded(file, kMaxCodexSettingsBytes);
    if (!text) return fail("读取 ChatGPT 语言配置失败: " + text.error());
    auto parsed = strict_json::parse(*text);
    if (!parsed) return fail("解析 ChatGPT 语言配置失败: " + parsed.error());
    document = std::move(*parsed);
  }
  const nlohmann::json before = document;

  if (!document.is_object()) return fail("ChatGPT " + label + " 不是有效的 JSON 对象");
  auto& intl = document["intl"];
  if (intl.is_null() && !before.contains("intl")) intl = nlohmann::json::object();
  if (!intl.is_object()) return fail("ChatGPT " + label + " 的 intl 字段格式不正确");
  for (const auto& [key, value] : change.intl) intl[std::string(key)] = std::string(value);

  if (document == before) return {};

  if (existed) {
    fs::path backup = with_replaced_extension(file, "json.oxtaven-backup." + backup_timestamp());
    fs::copy_file(file, backup, fs::copy_options::none, ec);
    if (ec) return fail("备份 ChatGPT 语言配置失败: " + os_error_text(ec));
  }

  std::string serialised;
  try {
    serialised = document.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return fail("生成 ChatGPT 语言配置失败: " + std::string(e.what()));
  }

  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("创建 ChatGPT 语言配置目录失败: " + os_error_text(ec));

  const fs::path tmp =
      with_replaced_extension(file, "json.oxtaven-tmp." + std::to_string(::getpid()) + "." + uuid_v4());
  if (auto written = fs_ops::write_new_file(tmp, serialised, 0600); !written)
    return fail("写入 ChatGPT 语言配置失败: " + written.error());
  if (auto renamed = fs_ops::rename(tmp, file); !renamed) {
    fs::remove(tmp, ec);
    return fail("应用 ChatGPT 语言配置失败: " + renamed.error());
  }
  return {};
}

Status configure_codex_simplified_chinese() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  if (!is_valid_utf8(home->native())) return fail("HOME is not set");
  const fs::path profile = *home / "Library/Application Support/Codex";
  if (auto r = update_codex_json(profile / "Default" / "Preferences", preferences_change()); !r) return r;
  if (auto r = update_codex_json(profile / "Local State", local_state_change()); !r) return r;
  if (auto r = run_defaults({"write", "com.openai.codex", "AppleLanguages", "-array", "zh-CN", "zh"}); !r) return r;
  return run_defaults({"write", "com.openai.codex", "AppleLocale", "zh_CN"});
}

app_preparation::LocaleRepairResult repair_codex_localization(std::optional<bool> /*force_patch*/) {
  auto installed = codex_update::detect_installed_codex();
  if (!installed) return {.download_required = true};
  if (!codex_mac_engine::swap::codex_running_at(installed->bundle_path)) (void)configure_codex_simplified_chinese();
  return {.download_required = false};
}

}  // namespace oxtaven::commands
