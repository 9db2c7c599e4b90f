#include "weixin/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/sha256.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/settings_file.h"

namespace oxtaven::connect::session_store {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class SessionStoreTest : public ::testing::Test {
 protected:
  ConnectSessionStore store_for(std::string_view id) { return ConnectSessionStore::default_for_account(id); }
  void write(const std::string& bytes) {
    std::filesystem::create_directories(app_data_dir());
    std::ofstream(store_.path(), std::ios::binary) << bytes;
  }

  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().string()};
  ConnectSessionStore store_ = ConnectSessionStore::default_for_account("bot@im");
};

std::string key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "p%04d", i);
  return buf;
}

TEST_F(SessionStoreTest, FileNames) {
  struct Case {
    std::string_view id, name;
  };
  const std::string long_id(300, 'a');
  const Case cases[] = {
      {"", "weixin-connect-state.json"},
      {" \u3000 ", "weixin-connect-state.json"},
      {" default ", "weixin-connect-state.json"},
      {"Default", "weixin-connect-state-Default.json"},
      {"a/b:c\\d", "weixin-connect-state-a_b_c_d.json"},
      {std::string_view("a\0b", 3), "weixin-connect-state-a_b.json"},
      {"微信@im.bot", "weixin-connect-state-微信@im.bot.json"},
  };
  for (auto [id, name] : cases) EXPECT_EQ(store_for(id).path(), app_data_dir() / name) << id;
  // A name past the file-name limit uses the digest, so the state can still be saved.
  auto long_store = store_for(long_id);
  EXPECT_EQ(long_store.path().filename(), "weixin-connect-state-" + sha256_hex(long_id) + ".json");
  EXPECT_TRUE(long_store.save(ConnectState{}));
  std::string fits(255 - std::string_view("weixin-connect-state-.json").size(), 'b');
  EXPECT_EQ(store_for(fits).path().filename(), "weixin-connect-state-" + fits + ".json");
}

TEST_F(SessionStoreTest, EmptyStateRoundTrip) {
  auto missing = store_.load();
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, ConnectState{});
  ASSERT_TRUE(store_.save(ConnectState{}));
  EXPECT_EQ(fs_ops::read_file(store_.path()).value(),
            "{\n  \"getUpdatesBuf\": \"\",\n  \"threadIds\": {},\n  \"contextTokens\": {},\n"
            "  \"processedMessageKeys\": []\n}");
  struct stat st {};
  ASSERT_EQ(::stat(store_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ConnectState s;
  s.getUpdatesBuf = "cur";
  s.set_thread_id("b", "t2");
  s.set_thread_id("a", "t1");
  s.set_context_token("a", "ctx");
  s.mark_processed("k1");
  s.mark_processed("k0");
  ASSERT_TRUE(store_.save(s));
  EXPECT_EQ(store_.load().value(), s);
  std::string text = fs_ops::read_file(store_.path()).value();
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
  EXPECT_LT(text.find("\"k1\""), text.find("\"k0\""));
}

TEST_F(SessionStoreTest, LoadErrors) {
  struct Case {
    std::string body;
    std::string detail;  // empty: loads as the empty state
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"other": [1]})", ""},
      {R"("text")", "invalid type: string \"text\", expected struct ConnectState at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected struct ConnectState at line 1 column 1"},
      {"null", "invalid type: null, expected struct ConnectState at line 1 column 4"},
      {R"({"threadIds": null})", "invalid type: null, expected a map at line 1 column 18"},
      {R"({"getUpdatesBuf": "", "getUpdatesBuf": ""})", "duplicate field `getUpdatesBuf` at line 1 column 37"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  const std::string context = "无法解析微信连接状态 " + store_.path().string();
  for (const auto& c : cases) {
    write(c.body);
    auto r = store_.load();
    if (c.detail.empty()) {
      ASSERT_TRUE(r) << c.body;
      EXPECT_EQ(*r, ConnectState{});
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().outer(), context);
      EXPECT_EQ(r.error().full(), context + ": " + c.detail) << c.body;
    }
  }
  std::filesystem::remove(store_.path());
  std::filesystem::create_directories(store_.path());
  auto folder = store_.load();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().outer(), "无法读取微信连接状态 " + store_.path().string());
  EXPECT_EQ(folder.error().chain().size(), 2u);
}

TEST_F(SessionStoreTest, SizeLimit) {
  std::string body = R"({"getUpdatesBuf": ")";
  std::string exact = body + std::string(kStateFileLimit - body.size() - 2, ' ') + "\"}";
  write(exact);
  auto r = store_.load();
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->getUpdatesBuf.empty());  // over 16384 bytes: dropped by normalisation
  write(exact + "\n");
  EXPECT_EQ(store_.load().error().full(), "微信连接状态文件过大");
}

TEST_F(SessionStoreTest, Normalisation) {
  nlohmann::json j;
  j["getUpdatesBuf"] = std::string(16384, 'c');
  for (int i = 0; i < 600; ++i) j["threadIds"][key(i)] = "t";
  j["threadIds"][" blank "] = "  ";
  j["contextTokens"][" p "] = " v ";
  j["contextTokens"]["long"] = std::string(16385, 'v');
  for (int i = 0; i < 600; ++i) j["processedMessageKeys"].push_back(i == 595 ? "" : key(i));
  j["processedMessageKeys"].push_back(key(599));
  write(j.dump());
  auto s = store_.load().value();
  EXPECT_EQ(s.getUpdatesBuf.size(), 16384u);
  ASSERT_EQ(s.threadIds.size(), 512u);
  EXPECT_EQ(s.threadIds.begin()->first, key(88));  // the 512 that sort last
  EXPECT_EQ(s.contextTokens, (PeerMap{{" p ", " v "}}));
  // The newest 512 are kept, then the empty one goes; duplicates stay.
  EXPECT_EQ(s.processedMessageKeys.size(), 511u);
  EXPECT_EQ(s.processedMessageKeys.front(), key(89));
  EXPECT_EQ(s.processedMessageKeys.back(), key(599));

  // The cursor keeps what the iLink client accepts: a reload never loses a cursor it took.
  j["getUpdatesBuf"] = std::string(kMaxCursorBytes, 'c');
  write(j.dump());
  EXPECT_EQ(store_.load().value().getUpdatesBuf.size(), weixin::kMaxCursorBytes);
  j["getUpdatesBuf"] = std::string(kMaxCursorBytes + 1, 'c');
  write(j.dump());
  EXPECT_TRUE(store_.load().value().getUpdatesBuf.empty());
}

TEST_F(SessionStoreTest, LongProcessedKeysAreRememberedByDigest) {
  ConnectState s;
  const std::string long_key = "peer|1|1|0|" + std::string(20000, 'c');
  const std::string other = "peer|1|1|0|" + std::string(20000, 'd');
  s.mark_processed(long_key);
  s.mark_processed(long_key);
  ASSERT_EQ(s.processedMessageKeys.size(), 1u);
  EXPECT_EQ(s.processedMessageKeys.front(), "sha256:" + sha256_hex(long_key));
  EXPECT_TRUE(s.is_processed(long_key));
  EXPECT_FALSE(s.is_processed(other));
  // The digest form survives a save and a reload, so a re-polled batch is not answered again.
  ASSERT_TRUE(store_.save(s));
  EXPECT_TRUE(store_.load().value().is_processed(long_key));
}

TEST(ConnectStateTest, Setters) {
  ConnectState s;
  s.set_thread_id(" peer ", " thread ");
  EXPECT_EQ(s.threadIds, (PeerMap{{"peer", "thread"}}));
  s.set_thread_id("peer", "");
  s.set_thread_id(" ", "x");
  s.set_thread_id("peer", std::string(16380, ' ') + "shortvalue");  // 16390 bytes before trimming
  s.set_thread_id(std::string(16385, 'p'), "x");
  EXPECT_EQ(s.threadIds, (PeerMap{{"peer", "thread"}}));
  s.set_thread_id("peer", "t2");
  EXPECT_EQ(s.threadIds.at("peer"), "t2");

  ConnectState full;
  for (int i = 1; i <= 512; ++i) full.set_context_token(key(i), "c");
  ASSERT_EQ(full.contextTokens.size(), 512u);
  auto before = full.contextTokens;
  full.set_context_token(key(0), "c");  // sorts first: evicted at once
  EXPECT_EQ(full.contextTokens, before);
  full.set_context_token(key(600), "c");
  EXPECT_EQ(full.contextTokens.size(), 512u);
  EXPECT_FALSE(full.contextTokens.contains(key(1)));

  ConnectState q;
  q.mark_processed("");
  EXPECT_TRUE(q.processedMessageKeys.empty());
  EXPECT_FALSE(q.is_processed(""));
  for (int i = 0; i < 512; ++i) q.mark_processed(key(i));
  q.mark_processed(key(0));
  EXPECT_EQ(q.processedMessageKeys.front(), key(0));
  EXPECT_EQ(q.processedMessageKeys.size(), 512u);
  q.mark_processed("new");
  EXPECT_FALSE(q.is_processed(key(0)));
  EXPECT_TRUE(q.is_processed("new"));
  EXPECT_EQ(q.processedMessageKeys.size(), 512u);
  q.mark_processed(" k ");
  EXPECT_TRUE(q.is_processed(" k "));
  EXPECT_FALSE(q.is_processed("k"));

  q.getUpdatesBuf = "c";
  q.set_thread_id("p", "t");
  q.set_context_token("p", "c");
  q.reset_transport();
  EXPECT_TRUE(q.getUpdatesBuf.empty() && q.contextTokens.empty() && q.processedMessageKeys.empty());
  EXPECT_EQ(q.threadIds, (PeerMap{{"p", "t"}}));
}

}  // namespace
}  // namespace oxtaven::connect::session_store
