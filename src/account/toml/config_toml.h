#pragma once
// The Codex configuration file as the account code reads and edits it.
#include <optional>
#include <string>
#include <string_view>

#include "account/toml/toml_document.h"
#include "base/error.h"

namespace oxtaven::real_codex_config {

// Errors: "ChatGPT 配置编码无效" for bytes that are not UTF-8, "ChatGPT 配置格式无效" for text
// that is not a TOML document.
Result<TomlDocument> parse_config(std::string_view bytes);

// Whether `actual` holds the value `expected` asks for. Only strings, booleans and inline tables
// can match: an inline table matches an inline table whose entries, read as strings (none when
// missing or not a string), equal the expected entries read the same way. A missing `actual`
// and every other expected kind never match.
bool same_value(const toml::node* actual, const toml::node& expected);

// Points `doc` at the relay described by `relay_template`, whose provider id is `provider`:
// copies the template's `model` and `model_provider` entries with their formatting, removes
// the top-level `locale_override`, puts a copy of the template's [model_providers.<provider>]
// in place of the document's, and sets its `experimental_bearer_token` to the trimmed
// `device_token`. Everything else in `doc` stays byte for byte.
// Errors (`doc` unchanged): "ChatGPT provider 配置格式无效" when `model_providers` or its entry
// for the provider is a value or an inline table in `doc`; "Oxtaven 配置模板无效" when the
// template lacks a `model` or `model_provider` entry; "Oxtaven provider 配置无效" when the
// template's entry for the provider is missing or not a table.
Status merge_relay_template(TomlDocument& doc, const TomlDocument& relay_template, std::string_view provider,
                            std::string_view device_token);

// Takes `doc` back from the relay `relay_id` to the saved own settings: removes the top-level
// `locale_override`; when `model_provider` is the string `relay_id`, sets `model` to `model`
// (removed when none) and `model_provider` to `model_provider` (removed when none or equal to
// `relay_id`), both as TOML strings. The relay's provider table stays.
Status restore_own_settings(TomlDocument& doc, std::string_view relay_id, const std::optional<std::string>& model,
                            const std::optional<std::string>& model_provider);

}  // namespace oxtaven::real_codex_config
