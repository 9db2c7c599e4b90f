// Real-world-shaped config.toml files, each pointed at the relay and back. For every file:
// rendering the parsed file gives its bytes back; the edited text equals the reviewed copy in
// expected/; every byte outside the edited statements is kept in order (only the edited
// statements and blank lines may appear between the kept pieces); the result parses to the
// template's values, and every other value is unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "account/toml/config_toml.h"
#include "support/codex_home_builder.h"

namespace oxtaven {
namespace {

namespace fs = std::filesystem;
using toml_scan::Span;

const fs::path kCorpus = fs::path(OXTAVEN_TEST_FIXTURES) / "config_toml";
constexpr std::string_view kToken = "  tok-123\t\n";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> corpus(bool refusals) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".toml") continue;
    if (entry.path().filename().string().starts_with("9") == refusals) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Spans of the statements at or below any of `paths`; a header takes its body along.
std::vector<Span> owned_spans(std::string_view text, const std::vector<TomlPath>& paths) {
  auto scan = toml_scan::scan(text);
  EXPECT_TRUE(scan.has_value());
  std::vector<Span> spans;
  if (!scan) return spans;
  const auto& items = scan->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool owned = std::any_of(paths.begin(), paths.end(), [&](const TomlPath& p) {
      return toml_scan::starts_with(items[i].path, p);
    });
    if (!owned) continue;
    Span span = items[i].line;
    if (items[i].is_header())
      for (std::size_t j = i + 1; j < items.size() && !items[j].is_header(); ++j) span.end = items[j].line.end;
    spans.push_back(span);
  }
  return spans;
}

// The lines of `before` outside its owned statements must appear in `after` in order and
// unchanged, with nothing between them but owned statements of `after` and blank space.
void expect_only_owned_changes(std::string_view before, std::string_view after, const std::vector<TomlPath>& paths) {
  std::vector<bool> owned_after(after.size(), false);
  for (const Span& s : owned_spans(after, paths))
    std::fill(owned_after.begin() + static_cast<std::ptrdiff_t>(s.begin),
              owned_after.begin() + static_cast<std::ptrdiff_t>(s.end), true);
  auto expect_gap_owned = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (!owned_after[i] && std::string_view(" \t\r\n").find(after[i]) == std::string_view::npos) {
        ADD_FAILURE() << "unexpected byte at " << i << ": " << after.substr(i, 40);
        return;
      }
  };
  std::vector<Span> owned_before = owned_spans(before, paths);
  std::sort(owned_before.begin(), owned_before.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::size_t kept_from = 0;
  std::size_t pos = 0;
  // Kept bytes are matched line by line, since new statements may go between any two lines.
  auto keep = [&](std::size_t end) {
    while (kept_from < end) {
      const std::size_t lf = before.find('\n', kept_from);
      const std::size_t line_end = lf == std::string_view::npos || lf >= end ? end : lf + 1;
      const std::string_view line = before.substr(kept_from, line_end - kept_from);
      kept_from = line_end;
      const std::size_t at = after.find(line, pos);
      if (at == std::string_view::npos) {
        ADD_FAILURE() << "kept line missing or changed: " << line;
        return;
      }
      expect_gap_owned(pos, at);
      pos = at + line.size();
    }
  };
  for (const Span& s : owned_before) {
    keep(s.begin);
    kept_from = std::max(kept_from, s.end);
  }
  keep(before.size());
  expect_gap_owned(pos, after.size());
}

// The document's values without the given top-level keys and provider table.
toml::table values_without(const TomlDocument& doc, std::string_view provider) {
  toml::table values = doc.root();
  for (const char* key : {"model", "model_provider", "locale_override"}) values.erase(key);
  if (auto* providers = values["model_providers"].as_table()) {
    providers->erase(provider);
    if (providers->empty()) values.erase("model_providers");
  }
  return values;
}

void expect_golden(const fs::path& original, std::string_view suffix, const std::string& actual) {
  const fs::path expected = kCorpus / "expected" / (original.stem().string() + std::string(suffix) + ".toml");
  if (fs::exists(expected) && slurp(expected) == actual) return;
  const fs::path out = fs::path(OXTAVEN_TEST_BINARY_DIR) / "config_toml_actual" / expected.filename();
  fs::create_directories(out.parent_path());
  std::ofstream(out, std::ios::binary) << actual;
  ADD_FAILURE() << expected.filename() << " differs; the actual text is in " << out;
}

TEST(ConfigTomlCorpus, HasTheFilesItNeeds) {
  EXPECT_GE(corpus(false).size(), 20u);
  EXPECT_GE(corpus(true).size(), 3u);
}

TEST(ConfigTomlCorpus, RelayWriteAndWayBackKeepEveryOtherByte) {
  const auto relay_template = TomlDocument::parse(testing::relay_template_text());
  ASSERT_TRUE(relay_template);
  const toml::table* template_provider = relay_template->find({"model_providers", "Oxtaven"})->as_table();
  for (const fs::path& file : corpus(false)) {
    SCOPED_TRACE(file.filename().string());
    const std::string original = slurp(file);
    auto doc = real_codex_config::parse_config(original);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->render(), original);

    TomlDocument relay = *doc;
    ASSERT_TRUE(real_codex_config::merge_relay_template(relay, *relay_template, "Oxtaven", kToken));
    expect_golden(file, ".relay", relay.render());
    expect_only_owned_changes(original, relay.render(),
                              {{"model"}, {"model_provider"}, {"locale_override"}, {"model_providers", "Oxtaven"}});
    auto reparsed = real_codex_config::parse_config(relay.render());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->find({"model"})->value<std::string>(), "gpt-6-luna");
    EXPECT_EQ(reparsed->find({"model_provider"})->value<std::string>(), "Oxtaven");
    EXPECT_EQ(reparsed->find({"locale_override"}), nullptr);
    const toml::table* provider = reparsed->find({"model_providers", "Oxtaven"})->as_table();
    ASSERT_NE(provider, nullptr);
    EXPECT_FALSE(provider->is_inline());
    for (const auto& [key, value] : *template_provider)
      EXPECT_TRUE(real_codex_config::same_value(provider->get(key.str()), value)) << key.str();
    EXPECT_EQ(provider->size(), template_provider->size() + 1);
    EXPECT_EQ((*provider)["experimental_bearer_token"].value<std::string>(), "tok-123");
    EXPECT_EQ(values_without(*reparsed, "Oxtaven"), values_without(*doc, "Oxtaven"));

    TomlDocument own = relay;
    ASSERT_TRUE(real_codex_config::restore_own_settings(own, "Oxtaven", "o3", std::nullopt));
    expect_golden(file, ".own", own.render());
    expect_only_owned_changes(relay.render(), own.render(), {{"model"}, {"model_provider"}, {"locale_override"}});
    auto back = real_codex_config::parse_config(own.render());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find({"model"})->value<std::string>(), "o3");
    EXPECT_EQ(back->find({"model_provider"}), nullptr);
    EXPECT_EQ(*back->find({"model_providers", "Oxtaven"})->as_table(), *provider);
  }
}

TEST(ConfigTomlCorpus, InlineOrNonTableProvidersAreRefusedUntouched) {
  const auto relay_template = TomlDocument::parse(testing::relay_template_text());
  ASSERT_TRUE(relay_template);
  for (const fs::path& file : corpus(true)) {
    SCOPED_TRACE(file.filename().string());
    const std::string original = slurp(file);
    auto doc = real_codex_config::parse_config(original);
    ASSERT_TRUE(doc) << doc.error();
    auto r = real_codex_config::merge_relay_template(*doc, *relay_template, "Oxtaven", kToken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "ChatGPT provider 配置格式无效");
    EXPECT_EQ(doc->render(), original);
  }
}

TEST(ConfigTomlCorpus, TemplateProblemsAreReportedAsTemplateErrors) {
  TomlDocument doc;
  struct Case {
    std::string_view template_text;
    const char* error;
  };
  const Case cases[] = {
      {"model_provider = \"Oxtaven\"\n[model_providers.Oxtaven]\n", "Oxtaven 配置模板无效"},
      {"model = \"m\"\n[model_providers.Oxtaven]\n", "Oxtaven 配置模板无效"},
      {"model = \"m\"\nmodel_provider = \"Oxtaven\"\n", "Oxtaven provider 配置无效"},
      {"model = \"m\"\nmodel_provider = \"Oxtaven\"\nmodel_providers.Oxtaven = 1\n", "Oxtaven provider 配置无效"},
  };
  for (const auto& c : cases) {
    auto relay_template = TomlDocument::parse(c.template_text);
    ASSERT_TRUE(relay_template);
    auto r = real_codex_config::merge_relay_template(doc, *relay_template, "Oxtaven", kToken);
    ASSERT_FALSE(r) << c.template_text;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(doc.render(), "");
  }
}

TEST(RestoreOwnSettings, ChangesModelKeysOnlyWhileTheRelayIsSelected) {
  struct Case {
    std::string_view before;
    std::optional<std::string> model;
    std::optional<std::string> provider;
    std::string_view after;
  };
  const Case cases[] = {
      {"model = \"r\"\nmodel_provider = \"Oxtaven\"\nlocale_override = \"zh\"\n", "o3", "azure",
       "model = \"o3\"\nmodel_provider = \"azure\"\n"},
      {"model = \"r\"\nmodel_provider = \"Oxtaven\"\n", std::nullopt, "Oxtaven", ""},
      {"model = \"mine\"\nmodel_provider = \"openai\"\nlocale_override = 1\n", "o3", std::nullopt,
       "model = \"mine\"\nmodel_provider = \"openai\"\n"},
      {"model_provider = \"oxtaven\"\n", std::nullopt, std::nullopt, "model_provider = \"oxtaven\"\n"},
  };
  for (const auto& c : cases) {
    auto doc = TomlDocument::parse(c.before);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(real_codex_config::restore_own_settings(*doc, "Oxtaven", c.model, c.provider));
    EXPECT_EQ(doc->render(), c.after) << c.before;
  }
}

}  // namespace
}  // namespace oxtaven
