#include "account/toml/config_toml.h"

#include "base/text.h"

namespace oxtaven::real_codex_config {
namespace {

constexpr const char* kProviderTableInvalid = "ChatGPT provider 配置格式无效";
constexpr const char* kTemplateInvalid = "Oxtaven 配置模板无效";
constexpr const char* kTemplateProviderInvalid = "Oxtaven provider 配置无效";

std::optional<std::string> as_text(const toml::node* node) {
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

}  // namespace

Result<TomlDocument> parse_config(std::string_view bytes) {
  auto doc = TomlDocument::parse(bytes);
  if (doc) return std::move(*doc);
  return fail(doc.error() == TomlParseError::Encoding ? "ChatGPT 配置编码无效" : "ChatGPT 配置格式无效");
}

bool same_value(const toml::node* actual, const toml::node& expected) {
  if (actual == nullptr) return false;
  if (const auto* text = expected.as_string()) {
    const auto* other = actual->as_string();
    return other != nullptr && other->get() == text->get();
  }
  if (const auto* flag = expected.as_boolean()) {
    const auto* other = actual->as_boolean();
    return other != nullptr && other->get() == flag->get();
  }
  if (const auto* table = expected.as_table(); table != nullptr && table->is_inline()) {
    const auto* other = actual->as_table();
    if (other == nullptr || !other->is_inline()) return false;
    for (const auto& [key, value] : *table)
      if (as_text(other->get(key.str())) != as_text(&value)) return false;
    return true;
  }
  return false;
}

Status merge_relay_template(TomlDocument& doc, const TomlDocument& relay_template, std::string_view provider,
                            std::string_view device_token) {
  const auto model = relay_template.raw_value({"model"});
  const auto model_provider = relay_template.raw_value({"model_provider"});
  if (!model || !model_provider) return fail(kTemplateInvalid);

  TomlDocument next = doc;
  if (auto r = next.set_value({}, "model", *model); !r) return r;
  if (auto r = next.set_value({}, "model_provider", *model_provider); !r) return r;
  if (auto r = next.remove({"locale_override"}); !r) return r;
  const TomlPath table{"model_providers", std::string(provider)};
  if (auto r = next.replace_table(table, relay_template); !r)
    return fail(r.error() == TableEditError::TargetNotTable ? kProviderTableInvalid : kTemplateProviderInvalid);
  if (auto r = next.set_string(table, "experimental_bearer_token", trim_unicode(device_token)); !r) return r;
  doc = std::move(next);
  return {};
}

Status restore_own_settings(TomlDocument& doc, std::string_view relay_id, const std::optional<std::string>& model,
                            const std::optional<std::string>& model_provider) {
  TomlDocument next = doc;
  if (auto r = next.remove({"locale_override"}); !r) return r;
  if (as_text(next.find({"model_provider"})) == relay_id) {
    auto r = model ? next.set_string({}, "model", *model) : next.remove({"model"});
    if (!r) return r;
    r = model_provider && *model_provider != relay_id ? next.set_string({}, "model_provider", *model_provider)
                                                      : next.remove({"model_provider"});
    if (!r) return r;
  }
  doc = std::move(next);
  return {};
}

}  // namespace oxtaven::real_codex_config
