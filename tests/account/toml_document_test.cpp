#include "account/toml/toml_document.h"

#include <gtest/gtest.h>

#include "account/toml/config_toml.h"

namespace oxtaven {
namespace {

TomlDocument parsed(std::string_view text) {
  auto doc = TomlDocument::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : TomlDocument();
}

std::string string_at(const TomlDocument& doc, const TomlPath& path) {
  const toml::node* node = doc.find(path);
  return node && node->is_string() ? node->as_string()->get() : "<none>";
}

TEST(ParseConfig, ErrorTexts) {
  struct Case {
    std::string_view bytes;
    const char* error;
  };
  const Case cases[] = {
      {"model = \"\xff\"\n", "ChatGPT 配置编码无效"},
      {"model = \"\xed\xa0\x80\"\n", "ChatGPT 配置编码无效"},  // an encoded surrogate
      {"model = \n", "ChatGPT 配置格式无效"},
      {"a = 1\na = 2\n", "ChatGPT 配置格式无效"},
      {"[t]\n[t]\n", "ChatGPT 配置格式无效"},
      {"a = 1\rb = 2\n", "ChatGPT 配置格式无效"},
      {"x = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\n",
       "ChatGPT 配置格式无效"},
      {std::string_view("a = \"x\0y\"\n", 10), "ChatGPT 配置格式无效"},
  };
  for (const auto& c : cases) {
    auto doc = real_codex_config::parse_config(c.bytes);
    ASSERT_FALSE(doc.has_value()) << c.bytes;
    EXPECT_EQ(doc.error(), c.error) << c.bytes;
  }
}

TEST(TomlDocument, EmptyDocumentRendersNothingAndTakesEdits) {
  TomlDocument doc;
  EXPECT_EQ(doc.render(), "");
  ASSERT_TRUE(doc.set_string({}, "model", "o3"));
  ASSERT_TRUE(doc.remove({"absent"}));
  EXPECT_EQ(doc.render(), "model = \"o3\"\n");
}

TEST(TomlDocument, SetValueReplacesOnlyTheValueOfAnExistingEntry) {
  TomlDocument doc = parsed("a = 1\n  \"model\"\t=  'o3'   # mine\r\nb = 2\r\n");
  ASSERT_TRUE(doc.set_string({}, "model", "gpt \"6\""));
  EXPECT_EQ(doc.render(), "a = 1\n  \"model\"\t=  \"gpt \\\"6\\\"\"   # mine\r\nb = 2\r\n");
  EXPECT_EQ(string_at(doc, {"model"}), "gpt \"6\"");
}

TEST(TomlDocument, NewTopLevelEntriesFollowTheLastEntryWithTheDocumentsLineEnd) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      {"a = 1\r\n\r\n[t]\r\nx = 1\r\n", "a = 1\r\nmodel = \"m\"\r\n\r\n[t]\r\nx = 1\r\n"},
      {"a = 1", "a = 1\nmodel = \"m\"\n"},
      {"# top\n\n# about t\n[t]\nx = 1\n", "# top\n\nmodel = \"m\"\n\n# about t\n[t]\nx = 1\n"},
      {"[t]\nx = 1\n", "model = \"m\"\n\n[t]\nx = 1\n"},
      {"# only a comment", "# only a comment\nmodel = \"m\"\n"},
      // A table of the same name is replaced by the value.
      {"a = 1\n\n[model]\nx = 1\n\n[t]\n", "a = 1\nmodel = \"m\"\n\n\n[t]\n"},
      {"model.x = 1\nmodel.y = 2\n[t]\n", "model = \"m\"\n\n[t]\n"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    ASSERT_TRUE(doc.set_string({}, "model", "m")) << c.before;
    EXPECT_EQ(doc.render(), c.after) << c.before;
  }
}

TEST(TomlDocument, SetValueInATableWithItsOwnHeader) {
  TomlDocument doc = parsed("[p]\nname = \"x\"\n# end of p\n\n[q]\ny = 1\n");
  ASSERT_TRUE(doc.set_string({"p"}, "token", "t"));
  EXPECT_EQ(doc.render(), "[p]\nname = \"x\"\ntoken = \"t\"\n# end of p\n\n[q]\ny = 1\n");
  ASSERT_TRUE(doc.set_string({"p"}, "token", "u"));
  EXPECT_EQ(string_at(doc, {"p", "token"}), "u");

  TomlDocument empty_table = parsed("[p]\n[q]\n");
  ASSERT_TRUE(empty_table.set_value({"p"}, "on", "true"));
  EXPECT_EQ(empty_table.render(), "[p]\non = true\n[q]\n");

  // A table without a header of its own cannot take an entry line.
  TomlDocument implicit = parsed("[p.sub]\nx = 1\n");
  EXPECT_EQ(implicit.set_value({"p"}, "on", "true").error(), "ChatGPT 配置格式无效");
  TomlDocument inline_table = parsed("p = { x = 1 }\n");
  EXPECT_FALSE(inline_table.set_value({"p"}, "on", "true"));
  EXPECT_EQ(inline_table.render(), "p = { x = 1 }\n");
}

TEST(TomlDocument, AnEditThatWouldNotParseLeavesTheDocumentAlone) {
  TomlDocument doc = parsed("a = 1\n");
  EXPECT_EQ(doc.set_value({}, "b", "not toml").error(), "ChatGPT 配置格式无效");
  EXPECT_EQ(doc.render(), "a = 1\n");
  EXPECT_EQ(doc.find({"b"}), nullptr);
}

TEST(TomlDocument, RemoveTakesEverythingUnderThePath) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      {"a = 1\nlocale_override = \"zh\" # old\nlocale_override2 = 2\n", "a = 1\nlocale_override2 = 2\n"},
      {"a = 1\n\n# kept comment\n[locale_override]\nx = 1\n# trailing comment stays\n\n"
       "[[locale_override.list]]\ny = 2\n[other]\nz = 3\n[locale_override.more]\n",
       "a = 1\n\n# kept comment\n# trailing comment stays\n\n[other]\nz = 3\n"},
      {"locale_override.a = 1\nb = 2\n[t]\nlocale_override = 3\n", "b = 2\n[t]\nlocale_override = 3\n"},
      {"b = 2", "b = 2"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    ASSERT_TRUE(doc.remove({"locale_override"}));
    EXPECT_EQ(doc.render(), c.after);
    EXPECT_EQ(doc.find({"locale_override"}), nullptr);
  }
  TomlDocument inline_parent = parsed("a = { b = 1 }\n");
  EXPECT_FALSE(inline_parent.remove({"a", "b"}));
}

TEST(TomlDocument, RawValueIsTheSourceTextOfOneEntry) {
  TomlDocument doc = parsed("model = 'o3'   # c\nlist = [\n  1,\n]\n[t]\nx.y = \"z\"\n");
  EXPECT_EQ(doc.raw_value({"model"}), "'o3'");
  EXPECT_EQ(doc.raw_value({"list"}), "[\n  1,\n]");
  EXPECT_EQ(doc.raw_value({"t", "x", "y"}), "\"z\"");
  EXPECT_EQ(doc.raw_value({"t"}), std::nullopt);
}

TEST(TomlDocument, ReplaceTableRefusesInlineOrValueSlots) {
  const TomlDocument source = parsed("[a.b]\nx = 1\n");
  struct Case {
    std::string_view text;
    TableEditError error;
  };
  const Case cases[] = {
      {"a = { c = 1 }\n", TableEditError::TargetNotTable},
      {"a = 1\n", TableEditError::TargetNotTable},
      {"[[a]]\n", TableEditError::TargetNotTable},
      {"[a]\nb = { x = 1 }\n", TableEditError::TargetNotTable},
      {"[a]\nb = [1]\n", TableEditError::TargetNotTable},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.text);
    auto r = doc.replace_table({"a", "b"}, source);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
    EXPECT_EQ(doc.render(), c.text);
  }
  TomlDocument doc;
  EXPECT_EQ(doc.replace_table({"a", "c"}, source).error(), TableEditError::SourceNotTable);
  EXPECT_EQ(doc.replace_table({"a", "b"}, parsed("a = { b = { x = 1 } }\n")).error(), TableEditError::SourceNotTable);
}

TEST(TomlDocument, ReplaceTableCopiesDottedAndSubTablesOfTheSource) {
  const TomlDocument source = parsed("a.b.x = 1\na.b.\"y z\" = [1,\n 2]\n[a.b.sub]\nk = 'v'\n");
  TomlDocument doc = parsed("keep = true\r\n");
  ASSERT_TRUE(doc.replace_table({"a", "b"}, source));
  EXPECT_EQ(doc.render(), "keep = true\r\n\r\n[a.b]\r\nx = 1\r\n\"y z\" = [1,\n 2]\r\n[a.b.sub]\r\nk = 'v'\r\n");
}

TEST(SameValue, OnlyStringsBooleansAndInlineTablesMatch) {
  const TomlDocument doc = parsed(
      "s = \"x\"\nt = 'x'\nb = true\ni = 1\nf = 1.0\nd = 1979-05-27\narr = [\"x\"]\n"
      "h = { k = \"v\", n = 1 }\nh2 = { k = \"v\", n = 2, extra = \"e\" }\nh3 = { k = \"w\" }\n"
      "[std]\nk = \"v\"\n");
  auto at = [&](std::string_view key) { return doc.find({std::string(key)}); };
  struct Case {
    std::string_view actual;
    std::string_view expected;
    bool same;
  };
  const Case cases[] = {
      {"s", "s", true},   {"t", "s", true},   {"b", "b", true},    {"b", "s", false},  {"s", "b", false},
      {"i", "i", false},  {"f", "f", false},  {"d", "d", false},   {"arr", "arr", false},
      {"std", "std", false}, {"h", "h", true}, {"h2", "h", true},   // non-string entries read as none on both sides
      {"h", "h2", false}, {"h3", "h", false}, {"std", "h", false}, {"missing", "s", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(real_codex_config::same_value(at(c.actual), *at(c.expected)), c.same) << c.actual << " vs " << c.expected;
}

}  // namespace
}  // namespace oxtaven
