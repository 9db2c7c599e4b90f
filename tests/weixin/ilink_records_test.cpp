#include "weixin/ilink_records.h"

#include <gtest/gtest.h>

namespace oxtaven::connect::weixin {
namespace {

WeixinMessage message(std::string_view body) {
  auto r = read_ilink_record<WeixinMessage>(body);
  EXPECT_TRUE(r) << body << ": " << (r ? "" : r.error().full());
  return r ? std::move(*r) : WeixinMessage{};
}

std::string nested(int levels, std::string_view inner) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += R"({"type": 1, "text_item": {"text": "x"}, "ref_msg": {"message_item": )";
  out += inner;
  for (int i = 0; i < levels; ++i) out += "}}";
  return out;
}

TEST(IlinkRecordsTest, UpdatesTable) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"msgs": [{"seq": 3}]})", ""},
      {R"({"unlisted": {"a": [1, {"b": null}]}, "unlisted": 2, "ret": 0})", ""},
      {" {}\r\n\t", ""},
      {R"({"msgs": [{"seq": "3"}]})", "invalid type: string \"3\", expected i64 at line 1 column 21"},
      {R"({"msgs": [{"seq": 3.0}]})", "invalid type: floating point `3.0`, expected i64 at line 1 column 21"},
      {R"({"msgs": [{"seq": 5e0}]})", "invalid type: floating point `5.0`, expected i64 at line 1 column 21"},
      {R"({"msgs": [{"context_token": null}]})", "invalid type: null, expected a string at line 1 column 32"},
      {R"({"msgs": null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"ret": 0, "ret": 0})", "duplicate field `ret` at line 1 column 16"},
      {R"({"longpolling_timeout_ms": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {R"({"ret": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"msgs": [1]})", "invalid type: integer `1`, expected struct WeixinMessage at line 1 column 11"},
      {"null", "invalid type: null, expected struct WeixinUpdates at line 1 column 4"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = read_ilink_record<WeixinUpdates>(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.body << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().full(), c.error) << c.body;
    }
  }
  auto absent = read_ilink_record<WeixinUpdates>("{}").value();
  EXPECT_EQ(absent.longpolling_timeout_ms, 0u);
  EXPECT_TRUE(absent.msgs.empty());
  auto max = read_ilink_record<WeixinUpdates>(R"({"longpolling_timeout_ms": 18446744073709551615})").value();
  EXPECT_EQ(max.longpolling_timeout_ms, 18446744073709551615u);
}

TEST(IlinkRecordsTest, OtherRecords) {
  EXPECT_EQ(read_ilink_record<WeixinQrCode>(R"({"qrcode_img_content": "x"})").error().full(),
            "missing field `qrcode` at line 1 column 27");
  EXPECT_EQ(read_ilink_record<WeixinQrCode>("{}").error().full(), "missing field `qrcode` at line 1 column 2");
  EXPECT_EQ(read_ilink_record<WeixinQrCode>(R"({"qrcode": ""})").error().full(),
            "missing field `qrcode_img_content` at line 1 column 14");
  auto qr = read_ilink_record<WeixinQrCode>(R"({"qrcode": "", "qrcode_img_content": "c"})");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->qrcode_img_content, "c");

  auto status = read_ilink_record<WeixinQrStatus>(R"({"status": "confirmed", "bot_token": "t", "x": 1})").value();
  EXPECT_EQ(status.status, "confirmed");
  EXPECT_EQ(status.bot_token, "t");
  EXPECT_TRUE(status.redirect_host.empty());
  EXPECT_EQ(read_ilink_record<WeixinQrStatus>("[]").error().full(),
            "invalid type: sequence, expected struct WeixinQrStatus at line 1 column 0");

  auto sent = read_ilink_record<WeixinSendResponse>(R"({"ret": -1, "errcode": -14, "errmsg": "e"})").value();
  EXPECT_EQ(sent.errcode, -14);
  EXPECT_EQ(read_ilink_record<WeixinSendResponse>("ok").error().full(), "expected value at line 1 column 1");
}

TEST(IlinkRecordsTest, OptionalRecordsAcceptNull) {
  auto m = message(R"({"item_list": [{"type": 1, "text_item": null, "voice_item": null, "ref_msg": null}]})");
  ASSERT_EQ(m.item_list.size(), 1u);
  EXPECT_FALSE(m.item_list[0].text_item);
  EXPECT_FALSE(m.text());
  auto q = message(R"({"item_list": [{"type": 1, "text_item": {"text": "a"}, "ref_msg": {"message_item": null}}]})");
  EXPECT_EQ(q.text(), "a");
}

TEST(IlinkRecordsTest, NestingLimit) {
  // Each quote adds two levels (ref_msg, message_item); the top-level message and item_list add two.
  std::string deep_ok = R"({"item_list": [)" + nested(62, R"({"type": 1})") + "]}";  // 127 levels
  EXPECT_TRUE(read_ilink_record<WeixinMessage>(deep_ok));
  std::string too_deep = R"({"item_list": [)" + nested(63, "null") + "]}";  // a 128th level
  auto r = read_ilink_record<WeixinMessage>(too_deep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full().starts_with("recursion limit exceeded at line 1 column ")) << r.error().full();
  // An unlisted key's value may nest deeper.
  std::string skipped = R"({"x": )" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_TRUE(read_ilink_record<WeixinMessage>(skipped));
}

TEST(IlinkRecordsTest, MessageText) {
  struct Case {
    std::string items;
    std::optional<std::string> text;
  };
  const std::string quote_ab = R"({"type": 1, "text_item": {"text": "答复"}, "ref_msg": )";
  const Case cases[] = {
      {R"([{"type": 1, "text_item": {"text": "hi"}}])", "hi"},
      {R"([{"type": 1, "text_item": {"text": "  hi \n"}}])", "hi"},
      {R"([{"type": 1, "text_item": {"text": "\u3000 "}}])", std::nullopt},
      {R"([{"type": 1, "text_item": {"text": ""}, "ref_msg": {"message_item": {"type": 1, "text_item": {"text": "q"}}}}])",
       std::nullopt},
      {R"([{"type": 2}, {"type": 1, "text_item": {"text": "hi"}}])", "hi"},
      {R"([{"type": 1, "text_item": {"text": "a"}}, {"type": 1, "text_item": {"text": "b"}}])", "a"},
      {R"([{"type": 3, "voice_item": {"text": "你好"}}])", "你好"},
      {R"([{"type": 3, "text_item": {"text": "你好"}}])", std::nullopt},
      {R"([{"type": 1, "voice_item": {"text": "你好"}}])", std::nullopt},
      {R"([{"text_item": {"text": "no type"}}])", std::nullopt},
      {"[" + quote_ab + R"({"title": "标题", "message_item": {"type": 1, "text_item": {"text": "原文"}}}}])",
       "[引用: 标题 | 原文]\n答复"},
      {"[" + quote_ab + R"({"title": " ", "message_item": {"type": 1, "text_item": {"text": "原文"}}}}])",
       "[引用: 原文]\n答复"},
      {"[" + quote_ab + R"({"title": "标题"}}])", "[引用: 标题]\n答复"},
      {"[" + quote_ab + R"({"title": "标题", "message_item": {"type": 2}}}])", "[引用: 标题]\n答复"},
      {"[" + quote_ab + R"({}}])", "答复"},
      {R"([{"type": 1, "text_item": {"text": "C"}, "ref_msg": {"message_item": {"type": 1, "text_item": {"text": "B"},
           "ref_msg": {"message_item": {"type": 1, "text_item": {"text": "A"}}}}}}])",
       "[引用: [引用: A]\nB]\nC"},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(R"({"item_list": )" + c.items + "}").text(), c.text) << c.items;
  }
}

TEST(IlinkRecordsTest, DedupKey) {
  EXPECT_EQ(message(R"({"from_user_id": " u1 ", "message_id": 7, "seq": 3, "create_time_ms": 1000, "client_id": "c9"})")
                .dedup_key(),
            "u1|7|3|1000|c9");
  EXPECT_EQ(message(R"({"from_user_id": "u1"})").dedup_key(), "u1|0|0|0|");
  EXPECT_EQ(message(R"({"message_id": -5, "client_id": " a|b "})").dedup_key(), "|-5|0|0|a|b");
}

}  // namespace
}  // namespace oxtaven::connect::weixin
