#pragma once
// The Chinese settings of the ChatGPT/Codex app, written while it is not running: the language
// keys of its Chromium profile (Default/Preferences and Local State under
// ~/Library/Application Support/Codex) and its macOS language defaults.
//
// Each profile file is read, changed in its `intl` member, and, only when that changed anything,
// backed up beside itself ("<name>.json.oxtaven-backup.<backup timestamp>", never removed) and
// replaced atomically: a new temporary sibling with a unique name is written, flushed and renamed
// over it, and removed again on any failure. Writes of this process run one at a time under one
// lock. A file is never left half written; a later failure does not undo an earlier file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::app_preparation {

// The answer of `repair_codex_localization`.
struct LocaleRepairResult {
  bool download_required = false;
  nlohmann::ordered_json to_json() const;  // {"downloadRequired": bool}
};

}  // namespace oxtaven::app_preparation

namespace oxtaven::commands {

// A profile file is read whole only up to this size: it is written by another program.
inline constexpr std::uint64_t kMaxCodexSettingsBytes = 32u << 20;

// One profile file and the `intl` members to set in it.
struct CodexJsonChange {
  std::string_view label;  // "Preferences" or "Local State", as the error texts name the file
  std::span<const std::pair<std::string_view, std::string_view>> intl;
};

inline constexpr std::string_view kChineseLanguages = "zh-CN,zh,en-US,en";
const CodexJsonChange& preferences_change();   // selected_languages, accept_languages
const CodexJsonChange& local_state_change();   // app_locale "zh-CN"

// Reads, changes and writes back one file as told above; a missing file starts as {}.
// Errors: "读取 ChatGPT 语言配置失败: ", "解析 ChatGPT 语言配置失败: ", "备份 ChatGPT 语言配置失败: ",
// "生成 ChatGPT 语言配置失败: ", "创建 ChatGPT 语言配置目录失败: ", "写入 ChatGPT 语言配置失败: ",
// "应用 ChatGPT 语言配置失败: " each with the detail; "ChatGPT <label> 不是有效的 JSON 对象";
// "ChatGPT <label> 的 intl 字段格式不正确".
Status update_codex_json(const std::filesystem::path& file, const CodexJsonChange& change);

// HOME ("HOME is not set"), Default/Preferences, Local State, then
// `defaults write com.openai.codex AppleLanguages -array zh-CN zh` and
// `defaults write com.openai.codex AppleLocale zh_CN`. Stops at the first error; earlier steps stay.
Status configure_codex_simplified_chinese();

// Body of `repair_codex_localization`: downloadRequired true when no app is installed; otherwise
// the Chinese settings are written when the app is not running (their failure ignored). The
// `forcePatch` argument has no effect.
app_preparation::LocaleRepairResult repair_codex_localization(std::optional<bool> force_patch);

}  // namespace oxtaven::commands
