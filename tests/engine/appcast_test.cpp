#include "engine/appcast.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>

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

TEST(Appcast, NotWellFormedFeedsAreParseErrors) {
  const std::string item = R"(<item><version>1</version><enclosure url="u"/></item>)";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"second root element", "<rss>" + item + "</rss><rss/>"},
      {"text after the root", "<rss>" + item + "</rss>tail"},
      {"undefined entity", "<rss>" + item + "<title>a&nbsp;b</title></rss>"},
      {"duplicate attribute", R"(<rss><item><version>1</version><enclosure url="u" url="v"/></item></rss>)"},
      {"duplicate expanded attribute",
       R"(<rss xmlns:a="urn:x" xmlns:b="urn:x"><item><version>1</version><enclosure a:url="u" b:url="v"/></item></rss>)"},
      {"< in an attribute value", R"(<rss><item><version>1</version><enclosure url="a<b"/></item></rss>)"},
      {"character reference zero", "<rss>" + item + "<title>&#0;</title></rss>"},
      {"mismatched end tag", "<rss><item></rss></item>"},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    auto parsed = appcast::parse_appcast(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().kind(), EngineError::Kind::Parse) << c.name << ": " << parsed.error().display();
  }
}

TEST(Appcast, TextIsTheFirstChildOnly) {
  struct Case {
    const char* name;
    std::string item;
    std::uint64_t build;
    std::string short_version;
  };
  const Case cases[] = {
      {"comment before the text", R"(<version><!-- c -->2300</version><enclosure url="u" version="7"/>)", 7, ""},
      {"element before the text", R"(<version><b/>2300</version><enclosure url="u" version="7"/>)", 7, ""},
      {"text before a comment", R"(<version> 23<!-- c -->00</version><enclosure url="u"/>)", 23, ""},
      {"cdata and entities join the text", R"(<version><![CDATA[ 23]]>0&#48;</version><enclosure url="u"/>)", 2300, ""},
      {"comment before the short version",
       R"(<version>5</version><shortVersionString><!--x-->1.0</shortVersionString><enclosure url="u"/>)", 5, ""},
      {"entity in the short version",
       R"(<version>5</version><shortVersionString> a&amp;b </shortVersionString><enclosure url="u"/>)", 5, "a&b"},
  };
  for (const auto& c : cases) {
    auto parsed = appcast::parse_appcast(feed("<item>" + c.item + "</item>"));
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().display();
    EXPECT_EQ(parsed->items.at(0).build, c.build) << c.name;
    EXPECT_EQ(parsed->items.at(0).short_version, c.short_version) << c.name;
  }
  auto none = appcast::parse_appcast(feed(
      R"(<item><version>5</version><pubDate><!--x-->Mon</pubDate><minimumSystemVersion/><enclosure url="u"/></item>)"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->items[0].pub_date, std::nullopt);
  EXPECT_EQ(none->items[0].minimum_system_version, std::nullopt);
}

TEST(Appcast, NestedItemsCountInDocumentOrder) {
  auto parsed = appcast::parse_appcast(feed(R"(<item><version>1</version><enclosure url="outer"/>
      <description><item><version>2</version><enclosure url="inner"/></item></description></item>)"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->items.size(), 2u);
  EXPECT_EQ(parsed->items[0].enclosure.url, "outer");
  EXPECT_EQ(parsed->items[1].enclosure.url, "inner");
}

// Runs `body` on a thread with a small stack, as a pool thread of a tight process may have.
void on_small_stack(void (*body)()) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* f) -> void* {
    reinterpret_cast<void (*)()>(f)();
    return nullptr;
  }, reinterpret_cast<void*>(body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Appcast, DeepNestingIsRefusedWithoutDeepRecursion) {
  static std::optional<EngineResult<appcast::Appcast>> deep, normal;
  on_small_stack([] {
    std::string text;
    for (int i = 0; i < 8000; ++i) text += "<a>";
    text += R"(<item><version>1</version><enclosure url="u"/></item>)";
    for (int i = 0; i < 8000; ++i) text += "</a>";
    deep = appcast::parse_appcast(text);
    normal = appcast::parse_appcast(feed(R"(<item><version>1</version><enclosure url="u"/></item>)"));
  });
  ASSERT_TRUE(deep && normal);
  ASSERT_FALSE(*deep);
  EXPECT_EQ(deep->error().kind(), EngineError::Kind::Parse) << deep->error().display();
  EXPECT_TRUE(*normal);
}

TEST(Appcast, ManyNamespacePrefixesParse) {
  // 160,000 declarations and as many prefixed elements (about 5 MB): each name is bound through
  // the parser's table, never by scanning every declaration.
  constexpr int kPrefixes = 160000;
  std::string text = "<rss";
  for (int i = 0; i < kPrefixes; ++i) text += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  text += R"(><item><version>3</version><enclosure url="u"/></item>)";
  for (int i = 0; i < kPrefixes; ++i) text += "<p" + std::to_string(i) + ":x/>";
  text += "</rss>";
  auto parsed = appcast::parse_appcast(text);
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->items.at(0).build, 3u);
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
