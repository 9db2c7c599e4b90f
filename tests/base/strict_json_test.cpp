#include "base/strict_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strict_json_text.h"

namespace oxtaven::strict_json_test {
namespace sj = strict_json;

struct Permissions {
  std::uint32_t mode = 0;
};
constexpr auto json_record(sj::Tag<Permissions>) {
  return sj::record("Permissions", sj::field("mode", &Permissions::mode));
}

struct Text {
  std::string s;
};
constexpr auto json_record(sj::Tag<Text>) { return sj::record("Text", sj::field("s", &Text::s)); }

struct Relay {
  std::string host;
  std::uint16_t port = 0;
  bool secure = false;
};
constexpr auto json_record(sj::Tag<Relay>) {
  return sj::record("LocaleRelayInput", sj::field("host", &Relay::host), sj::field("port", &Relay::port),
                    sj::field("secure", &Relay::secure, sj::or_default))
      .accepting_array();
}

struct Settings {
  bool enabled = false;
  std::string token;
  std::string model = "gpt-6-luna";
};
constexpr auto json_record(sj::Tag<Settings>) {
  return sj::record("WeixinConnectSettings", sj::field("enabled", &Settings::enabled, sj::or_default),
                    sj::field("token", &Settings::token, sj::or_default),
                    sj::field("model", &Settings::model, sj::or_default));
}

enum class State { kStarting, kRunning, kStopped };
constexpr auto json_enum(sj::Tag<State>) {
  return sj::variants<State>({{"starting", State::kStarting}, {"running", State::kRunning}, {"stopped", State::kStopped}});
}
enum class Mode { kRead, kWrite };
constexpr auto json_enum(sj::Tag<Mode>) { return sj::variants<Mode>({{"read", Mode::kRead}, {"write", Mode::kWrite}}); }

struct Status {
  State state = State::kStopped;
  std::optional<Mode> mode;
};
constexpr auto json_record(sj::Tag<Status>) {
  return sj::record("WeixinConnectStatus", sj::field("state", &Status::state), sj::field("mode", &Status::mode));
}

struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
};
constexpr auto json_record(sj::Tag<Numbers>) {
  using N = Numbers;
  return sj::record("Numbers", sj::field("u8", &N::u8, sj::or_default), sj::field("u16", &N::u16, sj::or_default),
                    sj::field("u64", &N::u64, sj::or_default), sj::field("i8", &N::i8, sj::or_default),
                    sj::field("i32", &N::i32, sj::or_default), sj::field("i64", &N::i64, sj::or_default),
                    sj::field("f64", &N::f64, sj::or_default));
}

// A quote owns the item it quotes: a tree of owned nodes.
struct TextItem {
  std::string text;
};
constexpr auto json_record(sj::Tag<TextItem>) {
  return sj::record("WeixinTextItem", sj::field("text", &TextItem::text, sj::or_default));
}
struct MessageItem;
struct ReferenceMessage {
  std::string title;
  std::unique_ptr<MessageItem> message_item;
};
struct MessageItem {
  std::int64_t type = 0;
  std::optional<TextItem> text_item;
  std::optional<ReferenceMessage> ref_msg;
};
constexpr auto json_record(sj::Tag<ReferenceMessage>) {
  return sj::record("WeixinReferenceMessage", sj::field("title", &ReferenceMessage::title, sj::or_default),
                    sj::field("message_item", &ReferenceMessage::message_item));
}
constexpr auto json_record(sj::Tag<MessageItem>) {
  return sj::record("WeixinMessageItem", sj::field("type", &MessageItem::type, sj::or_default),
                    sj::field("text_item", &MessageItem::text_item), sj::field("ref_msg", &MessageItem::ref_msg));
}
struct Updates {
  std::int64_t ret = 0;
  std::vector<MessageItem> items;
  std::uint64_t longpolling_timeout_ms = 0;
};
constexpr auto json_record(sj::Tag<Updates>) {
  return sj::record("WeixinUpdates", sj::field("ret", &Updates::ret, sj::or_default),
                    sj::field("items", &Updates::items, sj::or_default),
                    sj::field("longpolling_timeout_ms", &Updates::longpolling_timeout_ms, sj::or_default));
}

struct HeaderPatch {
  std::string id;
  std::array<std::uint64_t, 2> identity{};
};
constexpr auto json_record(sj::Tag<HeaderPatch>) {
  return sj::record("HeaderPatch", sj::field("id", &HeaderPatch::id), sj::field("identity", &HeaderPatch::identity));
}
struct Pending {
  std::string from;
  std::string to;
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> files;
  std::vector<HeaderPatch> headers;
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> turns;
  std::optional<std::string> temporary_backups;
};
constexpr auto json_record(sj::Tag<Pending>) {
  using P = Pending;
  return sj::record("Pending", sj::field("from", &P::from), sj::field("to", &P::to),
                    sj::field("files", &P::files, sj::or_default), sj::field("headers", &P::headers, sj::or_default),
                    sj::field("turns", &P::turns, sj::or_default),
                    sj::field("temporary_backups", &P::temporary_backups));
}

struct ConnectState {
  std::map<std::string, std::string> threadIds;
  std::deque<std::string> processedMessageKeys;
  nlohmann::json extra;
};
constexpr auto json_record(sj::Tag<ConnectState>) {
  using C = ConnectState;
  return sj::record("ConnectState", sj::field("threadIds", &C::threadIds, sj::or_default),
                    sj::field("processedMessageKeys", &C::processedMessageKeys, sj::or_default),
                    sj::field("extra", &C::extra, sj::or_default));
}

template <class T>
std::string error_of(std::string_view doc) {
  auto r = sj::read<T>(doc);
  return r ? "<ok>" : r.error();
}

struct Case {
  std::string_view doc;
  std::string_view error;
};

void expect_errors(std::string (*read)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& [doc, error] : cases) EXPECT_EQ(read(doc), error) << doc;
}

TEST(StrictJson, TypeAndValueErrorsOfAnInteger) {
  expect_errors(error_of<Permissions>, {
      {R"({"mode": 33152})", "<ok>"},
      {R"({"mode": "x"})", R"(invalid type: string "x", expected u32 at line 1 column 12)"},
      {R"({"mode": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"mode": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"mode": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 12"},
      {R"({"mode": 5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 12"},
      {R"({"mode": 5e0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 12"},
      {R"({"mode": -0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11"},
      {R"({"mode": 0.00001234})", "invalid type: floating point `0.00001234`, expected u32 at line 1 column 19"},
      {R"({"mode": null})", "invalid type: null, expected u32 at line 1 column 13"},
      {R"({"mode": true})", "invalid type: boolean `true`, expected u32 at line 1 column 13"},
      {R"({"mode": [1]})", "invalid type: sequence, expected u32 at line 1 column 9"},
      {R"({"mode": {}})", "invalid type: map, expected u32 at line 1 column 9"},
      {"{\n  \"mode\": \"x\"\n}", R"(invalid type: string "x", expected u32 at line 2 column 13)"},
  });
}

TEST(StrictJson, RecordLevelErrors) {
  expect_errors(error_of<Permissions>, {
      {"5", "invalid type: integer `5`, expected struct Permissions at line 1 column 1"},
      {"null", "invalid type: null, expected struct Permissions at line 1 column 4"},
      {R"("m")", R"(invalid type: string "m", expected struct Permissions at line 1 column 3)"},
      // Arrays are refused unless the record opts in.
      {"[1]", "invalid type: sequence, expected struct Permissions at line 1 column 0"},
      {"{}", "missing field `mode` at line 1 column 2"},
      {"{ }", "missing field `mode` at line 1 column 3"},
      // The position is where serde_json's closing check stopped: after the key and any blank.
      {R"({"mode":1,"mode":2})", "duplicate field `mode` at line 1 column 16"},
      {R"({"mode":1,"mode" :2})", "duplicate field `mode` at line 1 column 17"},
      {R"({"mode":1,"mode":1})", "duplicate field `mode` at line 1 column 16"},
      // Unlisted keys are skipped, may repeat, and their values are only checked for syntax.
      {R"({"x":1,"x":"\ud800","mode":3,"deep":{"a":[1e400,"\uDC00"]}})", "<ok>"},
      {R"({"mode": 1} x)", "trailing characters at line 1 column 13"},
      {"{\"mode\": 1}\n\t ", "<ok>"},
      // The first fault met wins, as serde_json reads front to back.
      {R"({"mode": "x", ])", R"(invalid type: string "x", expected u32 at line 1 column 12)"},
  });
}

TEST(StrictJson, SyntaxErrors) {
  expect_errors(error_of<Permissions>, {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"mode": )", "EOF while parsing a value at line 1 column 9"},
      {R"({"mode": 1)", "EOF while parsing an object at line 1 column 10"},
      {R"({"mode": 1,})", "trailing comma at line 1 column 12"},
      {R"({"mode" 1})", "expected `:` at line 1 column 9"},
      {R"({mode: 1})", "key must be a string at line 1 column 2"},
      {R"({"mode": 1 "x": 2})", "expected `,` or `}` at line 1 column 12"},
      {R"({"mode": 01})", "invalid number at line 1 column 11"},
      {R"({"mode": 1.})", "invalid number at line 1 column 12"},
      {R"({"mode": 1e})", "invalid number at line 1 column 12"},
      {R"({"mode": -x})", "invalid number at line 1 column 11"},
      {R"({"mode": 1e400})", "number out of range at line 1 column 14"},
      {R"({"mode": nul})", "expected ident at line 1 column 13"},
      {R"({"mode": x})", "expected value at line 1 column 10"},
      {R"({"x": [1,}, "mode": 1})", "expected value at line 1 column 10"},
      {R"({"x": [1 2], "mode": 1})", "expected `,` or `]` at line 1 column 10"},
      {R"({"x": {"a" 1}, "mode": 1})", "expected `:` at line 1 column 12"},
  });
}

TEST(StrictJson, StringsAreValidUtf8WithPairedSurrogates) {
  expect_errors(error_of<Text>, {
      {"{\"s\": \"tab\there\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"s": "\q"})", "invalid escape at line 1 column 9"},
      {R"({"s": "\u00zz"})", "invalid escape at line 1 column 13"},
      {R"({"s": "\ud800"})", "unexpected end of hex escape at line 1 column 14"},
      {R"({"s": "\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {R"({"s": "\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"s\": \"\xff\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"s\": \"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"s": "abc)", "EOF while parsing a string at line 1 column 10"},
      {R"({"s": "\u12)", "EOF while parsing a string at line 1 column 11"},
      {R"({"s": 5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"s": null})", "invalid type: null, expected a string at line 1 column 10"},
      // In a skipped value the control character is reported before it is consumed.
      {"{\"x\": \"a\tb\", \"s\": \"\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      // Keys are strings like any other.
      {"{\"\xff\": 1, \"s\": \"\"}", "invalid unicode code point at line 1 column 4"},
  });
  auto text = sj::read<Text>(R"({"s": "\ud83d\ude00 \u5fae\u4fe1 \"q\" \/ \n", "\u0073x": 1})");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->s, "\xF0\x9F\x98\x80 微信 \"q\" / \n");
  auto escaped_key = sj::read<Text>(R"({"\u0073": "k"})");
  ASSERT_TRUE(escaped_key) << escaped_key.error();
  EXPECT_EQ(escaped_key->s, "k");
}

TEST(StrictJson, UnexpectedStringsArePrintedAsRustDebugs) {
  expect_errors(error_of<Permissions>, {
      {R"({"mode": "a\"b\n\\"})", R"(invalid type: string "a\"b\n\\", expected u32 at line 1 column 19)"},
      {R"({"mode": "微信"})", R"(invalid type: string "微信", expected u32 at line 1 column 17)"},
      {R"({"mode": "\u0000\u001b\u007f\u3000\u200b\u0301'"})",
       R"(invalid type: string "\0\u{1b}\u{7f}\u{3000}\u{200b}\u{301}'", expected u32 at line 1 column 48)"},
  });
}

TEST(StrictJson, IntegerWidthsAndBoundaries) {
  auto max = sj::read<Numbers>(R"({"u64": 18446744073709551615, "i64": -9223372036854775808, "u8": 255, "i8": -128})");
  ASSERT_TRUE(max) << max.error();
  EXPECT_EQ(max->u64, UINT64_MAX);
  EXPECT_EQ(max->i64, INT64_MIN);
  EXPECT_EQ(max->u8, 255);
  EXPECT_EQ(max->i8, -128);

  expect_errors(error_of<Numbers>, {
      {R"({"u8": 256})", "invalid value: integer `256`, expected u8 at line 1 column 10"},
      {R"({"u16": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"i8": 128})", "invalid value: integer `128`, expected i8 at line 1 column 10"},
      {R"({"i8": -129})", "invalid value: integer `-129`, expected i8 at line 1 column 11"},
      {R"({"i32": 2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
      {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      // Beyond 64 bits a number is a float, as in serde_json.
      {R"({"u64": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 28"},
      {R"({"i64": -9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 28"},
      {R"({"i64": "5"})", R"(invalid type: string "5", expected i64 at line 1 column 11)"},
      {R"({"f64": "1.5"})", R"(invalid type: string "1.5", expected f64 at line 1 column 13)"},
  });

  auto floats = sj::read<Numbers>(R"({"f64": -12})");
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->f64, -12.0);
  EXPECT_EQ(sj::read<Numbers>(R"({"f64": 2.5e-3})")->f64, 0.0025);
  EXPECT_EQ(sj::read<Numbers>(R"({"f64": 1e-400})")->f64, 0.0);
}

TEST(StrictJson, FloatsPrintAsRyu) {
  struct FloatCase {
    double value;
    std::string_view text;
  };
  constexpr FloatCase cases[] = {
      {1.5, "1.5"},       {5.0, "5.0"},        {0.1, "0.1"},       {123.456, "123.456"}, {1e15, "1000000000000000.0"},
      {1e16, "1e16"},     {1e20, "1e20"},      {2.5e20, "2.5e20"}, {0.0001, "0.0001"},   {1e-5, "0.00001"},
      {1e-6, "1e-6"},     {1.5e-7, "1.5e-7"},  {-0.0, "-0.0"},     {-2.0, "-2.0"},       {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(sj::detail::format_float(value), text) << text;
}

TEST(StrictJson, ArrayFormWhenTheRecordOptsIn) {
  auto two = sj::read<Relay>(R"(["h", 8443])");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->host, "h");
  EXPECT_EQ(two->port, 8443);
  EXPECT_FALSE(two->secure);
  auto three = sj::read<Relay>(R"(["h", 8443, true])");
  ASSERT_TRUE(three) << three.error();
  EXPECT_TRUE(three->secure);
  auto object = sj::read<Relay>(R"({"port": 1, "host": "x", "other": [1]})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->host, "x");

  expect_errors(error_of<Relay>, {
      {R"(["h", 8443, true, 1])", "trailing characters at line 1 column 19"},
      {R"(["h", 8443, true,])", "trailing comma at line 1 column 18"},
      {R"(["h"])", "invalid length 1, expected struct LocaleRelayInput with 3 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct LocaleRelayInput with 3 elements at line 1 column 2"},
      {R"([8443, "h"])", "invalid type: integer `8443`, expected a string at line 1 column 5"},
      {R"({"host": "h", "port": 70000})", "invalid value: integer `70000`, expected u16 at line 1 column 27"},
      {R"({"port": 1})", "missing field `host` at line 1 column 11"},
      {R"({"host": "h", "port": 1, "secure": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 36"},
  });
}

TEST(StrictJson, DefaultsOptionalsAndUnknownKeys) {
  auto settings = sj::read<Settings>(R"({"enabled": true, "unknown": {"a": [null]}})");
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_TRUE(settings->enabled);
  EXPECT_EQ(settings->model, "gpt-6-luna");
  EXPECT_EQ(settings->token, "");
  EXPECT_EQ(error_of<Settings>(R"({"token": null})"), "invalid type: null, expected a string at line 1 column 14");

  auto pending = sj::read<Pending>(R"({"from":"a","to":"b"})");
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_TRUE(pending->files.empty());
  EXPECT_FALSE(pending->temporary_backups);
  auto nulled = sj::read<Pending>(R"({"from":"a","to":"b","temporary_backups":null,"turns":[[1,null],[2,7]]})");
  ASSERT_TRUE(nulled) << nulled.error();
  EXPECT_FALSE(nulled->temporary_backups);
  ASSERT_EQ(nulled->turns.size(), 2u);
  EXPECT_FALSE(nulled->turns[0].second);
  EXPECT_EQ(nulled->turns[1].second, 7);
  auto full = sj::read<Pending>(
      R"({"from":"a","to":"b","files":[["id","p","b",3]],"headers":[{"id":"t","identity":[1,18446744073709551615]}],"temporary_backups":"/x"})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(std::get<3>(full->files.at(0)), 3);
  EXPECT_EQ(full->headers.at(0).identity[1], UINT64_MAX);
  EXPECT_EQ(full->temporary_backups, "/x");

  expect_errors(error_of<Pending>, {
      {R"({"from":"a"})", "missing field `to` at line 1 column 12"},
      {"[]", "invalid type: sequence, expected struct Pending at line 1 column 0"},
      {R"({"from":"a","to":"b","files":[["id","p","b",1,2]]})", "trailing characters at line 1 column 47"},
      {R"({"from":"a","to":"b","files":[["id","p","b"]]})",
       "invalid length 3, expected a tuple of size 4 at line 1 column 44"},
      {R"({"from":"a","to":"b","headers":[{"id":"t","identity":[1]}]})",
       "invalid length 1, expected an array of length 2 at line 1 column 56"},
      {R"({"from":"a","to":"b","headers":[{"identity":[1,2]}]})", "missing field `id` at line 1 column 50"},
      {R"({"from":"a","to":"b","headers":{}})", "invalid type: map, expected a sequence at line 1 column 31"},
      {R"({"from":"a","to":"b","headers":[5]})", "invalid type: integer `5`, expected struct HeaderPatch at line 1 column 33"},
  });
}

TEST(StrictJson, NestedOwnedRecords) {
  auto updates = sj::read<Updates>(R"({"ret": 0, "longpolling_timeout_ms": 18446744073709551615, "items": [
      {"type": 1, "text_item": {"text": "答复"}, "ref_msg": {"title": "标题",
        "message_item": {"type": 1, "text_item": {"text": "原文"}, "ref_msg": null}}},
      {"type": 3, "text_item": null}]})");
  ASSERT_TRUE(updates) << updates.error();
  EXPECT_EQ(updates->longpolling_timeout_ms, UINT64_MAX);
  ASSERT_EQ(updates->items.size(), 2u);
  const MessageItem& first = updates->items[0];
  EXPECT_EQ(first.text_item->text, "答复");
  ASSERT_TRUE(first.ref_msg && first.ref_msg->message_item);
  EXPECT_EQ(first.ref_msg->title, "标题");
  EXPECT_EQ(first.ref_msg->message_item->text_item->text, "原文");
  EXPECT_FALSE(first.ref_msg->message_item->ref_msg);
  EXPECT_FALSE(updates->items[1].text_item);

  expect_errors(error_of<Updates>, {
      {R"({"items": null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"items": [{"ref_msg": {"message_item": 5}}]})",
       "invalid type: integer `5`, expected struct WeixinMessageItem at line 1 column 41"},
      {R"({"items": [{"type": 1}, {"type": 1, "type": 2}]})", "duplicate field `type` at line 1 column 42"},
      {R"({"ret": 1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 11"},
  });
}

TEST(StrictJson, UnitEnums) {
  auto running = sj::read<Status>(R"({"state": "running", "mode": "write"})");
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(running->state, State::kRunning);
  EXPECT_EQ(running->mode, Mode::kWrite);
  auto map_form = sj::read<Status>(R"({"state": {"stopped": null}, "mode": null})");
  ASSERT_TRUE(map_form) << map_form.error();
  EXPECT_EQ(map_form->state, State::kStopped);
  EXPECT_FALSE(map_form->mode);

  expect_errors(error_of<Status>, {
      {R"({"state": "paused"})",
       "unknown variant `paused`, expected one of `starting`, `running`, `stopped` at line 1 column 18"},
      {R"({"state": "running", "mode": "both"})", "unknown variant `both`, expected `read` or `write` at line 1 column 35"},
      {R"({"state": 5})", "expected value at line 1 column 11"},
      {R"({"state": null})", "expected value at line 1 column 11"},
      {R"({"state": {"running": 1}})", "invalid type: integer `1`, expected unit at line 1 column 23"},
      {R"({"state": {"running": null, "x": null}})", "expected value at line 1 column 26"},
      {R"({"state": {5: null}})", "invalid type: integer `5`, expected variant identifier at line 1 column 12"},
      {R"({"mode": "read"})", "missing field `state` at line 1 column 16"},
  });
}

TEST(StrictJson, MapsSequencesAndPassThroughValues) {
  auto state = sj::read<ConnectState>(
      R"({"threadIds": {"b": "2", "a": "1", "b": "3"}, "processedMessageKeys": ["k1", "k2"], "extra": {"z": [1, -2, 1.5]}})");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->threadIds, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(state->processedMessageKeys, (std::deque<std::string>{"k1", "k2"}));
  EXPECT_TRUE(state->extra["z"][0].is_number_unsigned());
  EXPECT_TRUE(state->extra["z"][1].is_number_integer());
  EXPECT_EQ(state->extra["z"][2], 1.5);

  expect_errors(error_of<ConnectState>, {
      {R"({"threadIds": {"a": 1}})", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"threadIds": []})", "invalid type: sequence, expected a map at line 1 column 14"},
      {R"({"extra": [1, ]})", "trailing comma at line 1 column 15"},
  });
}

// Counts the elements a read builds, to show what a capped list costs.
struct Built {
  static inline int count = 0;
  std::int64_t v = 0;
  Built() { ++count; }
};
constexpr auto json_record(sj::Tag<Built>) { return sj::record("Built", sj::field("v", &Built::v, sj::or_default)); }
struct Capped {
  sj::CappedList<Built, 3> items;
};
constexpr auto json_record(sj::Tag<Capped>) { return sj::record("Capped", sj::field("items", &Capped::items)); }

TEST(StrictJson, CappedListsBuildOnlyWhatTheyKeep) {
  std::string many = R"({"items": [{"v": 1}, {}, {})";
  for (int i = 0; i < 100000; ++i) many += R"(,{"v": "past the cap, so not type-checked"})";
  Built::count = 0;
  auto read = sj::read<Capped>(many + "]}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[0].v, 1);
  EXPECT_EQ(Built::count, 3);
  // Within the cap the elements are read as ever; past it the syntax is still checked.
  expect_errors(error_of<Capped>, {
      {R"({"items": [{"v": "1"}]})", "invalid type: string \"1\", expected i64 at line 1 column 20"},
      {R"({"items": [{}, {}, {}, {}, ]})", "trailing comma at line 1 column 28"},
      {R"({"items": [{}, {}, {}, {]})", "key must be a string at line 1 column 25"},
  });
}

TEST(StrictJson, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(sj::parse(nested(127)));
  EXPECT_EQ(sj::parse(nested(128)).error(), "recursion limit exceeded at line 1 column 128");
  // The record itself is the first level.
  std::string doc = R"({"extra": )" + nested(126) + "}";
  EXPECT_EQ(error_of<ConnectState>(doc), "<ok>");
  doc = R"({"extra": )" + nested(127) + "}";
  EXPECT_EQ(error_of<ConnectState>(doc), "recursion limit exceeded at line 1 column 137");
  // A skipped value nests as deep as it likes.
  EXPECT_EQ(error_of<Permissions>(R"({"mode": 1, "skip": )" + nested(5000) + "}"), "<ok>");
}

TEST(StrictJson, WholeDocuments) {
  auto value = sj::parse(R"({"b": 1, "a": [true, null, "x"], "b": 3})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"a":[true,null,"x"],"b":3})");
  auto ordered = sj::parse_ordered(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_EQ(ordered->dump(), R"({"b":3,"a":2})");
  auto big = sj::parse("123456789012345678901234567890");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->is_number_float());

  auto parse_error = [](std::string_view doc) {
    auto r = sj::parse(doc);
    return r ? std::string("<ok>") : r.error();
  };
  for (auto [doc, error] : std::initializer_list<Case>{
           {R"({"a":1} {})", "trailing characters at line 1 column 9"},
           {"[1,]", "trailing comma at line 1 column 4"},
           {"[1 2]", "expected `,` or `]` at line 1 column 4"},
           {"[", "EOF while parsing a list at line 1 column 1"},
           {"tru", "EOF while parsing a value at line 1 column 3"},
           {"nulx", "expected ident at line 1 column 4"},
           {"x", "expected value at line 1 column 1"},
           {"-", "EOF while parsing a value at line 1 column 1"},
           {"1e+x", "invalid number at line 1 column 4"},
           {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
           {"{\"a\":\n[1,\n2,\n}", "expected value at line 4 column 1"},
       }) {
    EXPECT_EQ(parse_error(doc), error) << doc;
  }
}

}  // namespace oxtaven::strict_json_test
