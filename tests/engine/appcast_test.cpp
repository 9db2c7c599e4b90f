#include "engine/appcast.h"

#include <gtest/gtest.h>

#include "engine/plan.h"

namespace oxtaven::codex_mac_engine {
namespace {

std::string feed(std::string_view items, std::string_view extra_ns = "") {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle")") +
         std::string(extra_ns) + "><channel><title>ChatGPT</title>" + std::string(items) + "</channel></rss>";
}

TEST(Appcast, BuildSourcesAndFields) {
  struct Case {
    const char* name;
    std::string item;
    std::uint64_t build;
  };
  const Case cases[] = {
      {"prefixed element", R"(<item><sparkle:version>2300</sparkle:version><enclosure url="u" length="5"/></item>)", 2300},
      {"prefixed attribute", R"(<item><enclosure url="u" sparkle:version=" 2300 "/></item>)", 2300},
      {"element wins", R"(<item><enclosure url="u" sparkle:version="2200"/><version>2300</version></item>)", 2300},
      {"plus sign", R"(<item><version>+42</version><enclosure url="u"/></item>)", 42},
      {"bad element, attribute", R"(<item><version>x1</version><enclosure url="u" version="7"/></item>)", 7},
  };
  for (const auto& c : cases) {
    auto parsed = appcast::parse_appcast(feed(c.item));
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().display();
    ASSERT_EQ(parsed->items.size(), 1u) << c.name;
    EXPECT_EQ(parsed->items[0].build, c.build) << c.name;
  }

  auto full = appcast::parse_appcast(feed(R"(<item>
      <title>2.0</title><sparkle:shortVersionString> 2.0 </sparkle:shortVersionString>
      <pubDate>Mon, 01 Dec 2026</pubDate><sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>
      <enclosure url="first" sparkle:version="120" length="1"/>
      <enclosure url=" https://m/full.zip " length="abc" sparkle:edSignature="sig=="/>
      <sparkle:deltas>
        <enclosure url="d1" sparkle:deltaFrom="100" length="30" sparkle:edSignature="ds"/>
        <enclosure url="skipped" length="9"/>
        <enclosure url="d2" sparkle:deltaFrom="-1"/>
        <enclosure url="d3" sparkle:deltaFrom="110" length="-5"/>
      </sparkle:deltas></item>)"));
  ASSERT_TRUE(full);
  const auto& item = full->items.at(0);
  EXPECT_EQ(item.build, 120u);
  EXPECT_EQ(item.short_version, "2.0");
  EXPECT_EQ(item.pub_date, "Mon, 01 Dec 2026");
  EXPECT_EQ(item.minimum_system_version, "12.0");
  EXPECT_EQ(item.enclosure, (appcast::Enclosure{" https://m/full.zip ", 0, "sig=="}));
  ASSERT_EQ(item.deltas.size(), 2u);
  EXPECT_EQ(item.deltas[0], (appcast::Delta{100, "d1", 30, "ds"}));
  EXPECT_EQ(item.deltas[1], (appcast::Delta{110, "d3", 0, std::nullopt}));
}

TEST(Appcast, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    EngineError::Kind kind;
  };
  const Case cases[] = {
      {"no enclosure", feed("<item><version>5</version></item>"), EngineError::Kind::NoItems},
      {"no build", feed(R"(<item><enclosure url="u"/></item>)"), EngineError::Kind::NoItems},
      {"doctype", R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a "b">]><rss><item><version>1</version><enclosure url="u"/></item></rss>)",
       EngineError::Kind::Parse},
      {"undeclared prefix", R"(<rss><item><x:version>1</x:version><enclosure url="u"/></item></rss>)",
       EngineError::Kind::Parse},
      {"undeclared attribute prefix", R"(<rss><item><version>1</version><enclosure y:url="u"/></item></rss>)",
       EngineError::Kind::Parse},
      {"not xml", "<rss><item>", EngineError::Kind::Parse},
  };
  for (const auto& c : cases) {
    auto parsed = appcast::parse_appcast(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().kind(), c.kind) << c.name << ": " << parsed.error().display();
  }
  EXPECT_EQ(appcast::parse_appcast(feed("")).error().display(), "appcast contained no usable items");
}

TEST(Appcast, LatestPrefersLaterAmongEqualBuilds) {
  auto parsed = appcast::parse_appcast(feed(R"(<item><version>9</version><enclosure url="a"/></item>
      <item><version>10</version><enclosure url="b"/></item>
      <item><version>10</version><enclosure url="c"/></item>
      <item><version>3</version><enclosure url="d"/></item>)"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->latest()->enclosure.url, "c");
  EXPECT_EQ(appcast::Appcast{}.latest(), nullptr);
}

TEST(Appcast, FeedNumbers) {
  EXPECT_EQ(appcast::parse_feed_number(" 18446744073709551615 "), UINT64_MAX);
  EXPECT_FALSE(appcast::parse_feed_number("18446744073709551616"));
  EXPECT_FALSE(appcast::parse_feed_number("+"));
  EXPECT_FALSE(appcast::parse_feed_number("1.0"));
  EXPECT_FALSE(appcast::parse_feed_number("-1"));
  EXPECT_EQ(appcast::parse_feed_number("\u3000\u00A042\u2003"), 42u) << "white space is trimmed as Unicode defines it";
}

TEST(Plan, StrategyBySourceBuild) {
  auto parsed = appcast::parse_appcast(feed(R"(<item><version>120</version><shortVersionString>1.2</shortVersionString>
      <enclosure url="full" length="200" sparkle:edSignature="F"/>
      <sparkle:deltas><enclosure url="delta" sparkle:deltaFrom="100" length="50" sparkle:edSignature="D"/></sparkle:deltas>
      </item>)"));
  ASSERT_TRUE(parsed);
  struct Case {
    std::uint64_t current;
    bool up_to_date;
    plan::Strategy strategy;
    std::string url;
    std::uint64_t size;
    double savings;
  };
  const Case cases[] = {
      {100, false, plan::Strategy::Delta, "delta", 50, 75.0},
      {99, false, plan::Strategy::Full, "full", 200, 0.0},
      {120, true, plan::Strategy::Full, "full", 0, 0.0},
      {130, true, plan::Strategy::Full, "full", 0, 0.0},
  };
  for (const auto& c : cases) {
    auto p = plan::plan_update(*parsed, c.current);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->up_to_date, c.up_to_date) << c.current;
    EXPECT_EQ(p->strategy, c.strategy) << c.current;
    EXPECT_EQ(p->url, c.url) << c.current;
    EXPECT_EQ(p->download_size, c.size) << c.current;
    EXPECT_DOUBLE_EQ(p->savings_percent, c.savings) << c.current;
    EXPECT_EQ(p->current_build, c.current);
    EXPECT_EQ(p->latest_build, 120u);
    EXPECT_EQ(p->full_size, 200u);
    EXPECT_EQ(p->short_version, "1.2");
  }
  EXPECT_FALSE(plan::plan_update(appcast::Appcast{}, 1));
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine
