#include "account/thread_history/rollout_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "account/thread_history/thread_fixture.h"
#include "base/files.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kMismatch = "会话记录与索引不一致，账号未切换";
constexpr std::string_view kNotFound = "会话账号字段格式无效";
constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kBadHeader = "会话头不完整或超出支持范围，原始数据已保留";

std::string header(std::string_view provider_part) {
  return R"({"type":"session_meta","payload":{"id":"t1",)" + std::string(provider_part) + "}}\n";
}

void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(ReplaceHeader, RewritesOnlyTheProviderValue) {
  struct Case {
    const char* name;
    std::string line;
    std::string from;
    std::string to;
    std::string expected;  // the new line, or the error text
    std::int64_t delta;
  };
  const Case cases[] = {
      {"shorter name pads with a space", header(R"("model_provider":"ab")"), "ab", "c",
       header(R"("model_provider":"c" )"), 0},
      {"padding is counted again", header(R"("model_provider":"c" )"), "c", "ab", header(R"("model_provider":"ab")"),
       0},
      {"a longer name grows the line", header(R"("model_provider":"c" )"), "c", "abc",
       header(R"("model_provider":"abc")"), 1},
      {"tabs are not padding", header("\"model_provider\":\"c\"\t"), "c", "ab", header("\"model_provider\":\"ab\"\t"),
       1},
      {"spaces around the colon", header(R"("model_provider" :  "openai")"), "openai", "Oxtaven",
       header(R"("model_provider" :  "Oxtaven")"), 1},
      {"escaped characters as the writer escapes them", header(R"("model_provider":"my\"p\\x")"), "my\"p\\x", "o",
       header(R"("model_provider":"o"       )"), 0},
      {"top-level key with the same value is skipped",
       R"({"model_provider":"ab","type":"session_meta","payload":{"id":"t1","model_provider":"ab"}})"
       "\n",
       "ab", "xyz",
       R"({"model_provider":"ab","type":"session_meta","payload":{"id":"t1","model_provider":"xyz"}})"
       "\n",
       1},
      {"\\u escape does not match the encoded text", header(R"("model_provider":"\u0061b")"), "ab", "c",
       std::string(kNotFound), 0},
      {"another type",
       R"({"type":"turn_context","payload":{"model_provider":"ab"}})"
       "\n",
       "ab", "c", std::string(kMismatch), 0},
      {"another provider", header(R"("model_provider":"zz")"), "ab", "c", std::string(kMismatch), 0},
      {"provider not a string", header(R"("model_provider":1)"), "ab", "c", std::string(kMismatch), 0},
      {"no line feed", R"({"type":"session_meta"})", "ab", "c", "会话头不完整", 0},
      {"empty buffer", "", "ab", "c", "会话头不完整", 0},
      {"not UTF-8", "{\"a\":\"\xff\"}\n", "ab", "c", "invalid utf-8 sequence of 1 bytes from index 6", 0},
      {"truncated UTF-8", "{\"a\":\"\xe4\xb8", "ab", "c", "会话头不完整", 0},
      {"cut UTF-8 sequence", "{\"a\":\"\xe4\xb8\"}\n", "ab", "c", "invalid utf-8 sequence of 2 bytes from index 6", 0},
      {"not JSON", "{\"type\":}\n", "ab", "c", "expected value at line 1 column 9", 0},
  };
  for (const auto& c : cases) {
    auto r = replace_header(c.line, c.from, c.to);
    if (r) {
      EXPECT_EQ(r->buffer, c.expected) << c.name;
      EXPECT_EQ(r->delta, c.delta) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.name;
    }
  }
}

TEST(ReplaceHeader, CarriesTheRestOfAWholeFileOver) {
  std::string rest = "{\"a\":1}\n\xff not json, not UTF-8\n\n";
  auto r = replace_header(header(R"("model_provider":"openai")") + rest, "openai", "Oxtaven");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->buffer, header(R"("model_provider":"Oxtaven")") + rest);
  EXPECT_EQ(r->delta, 1);
}

// A header of the maximum size packed with decoy members of the same key and value is rewritten
// in one pass: each decoy is read once, not re-parsed with the whole line.
TEST(ReplaceHeader, DecoysCostOnePass) {
  const std::string decoy = R"({"model_provider":"openai"},)";
  for (bool real_one_present : {true, false}) {
    std::string line = R"({"type":"session_meta","decoys":[)";
    const std::string tail = real_one_present ? R"({}],"payload":{"id":"t1","x":[)" : R"({}],"payload":{"id":"t1","model_provider":"openai","x":[)";
    std::string end = real_one_present ? R"({}],"model_provider":"openai"}})" : R"({}],"y":"\"model_provider\":\"openai\""}})";
    while (line.size() + tail.size() + end.size() + 2 * decoy.size() < kMaxHeaderBytes - 1) line += decoy;
    line += tail;
    while (line.size() + end.size() + decoy.size() < kMaxHeaderBytes - 1) line += decoy;
    line += end + "\n";
    ASSERT_LE(line.size(), kMaxHeaderBytes);
    auto replaced = replace_header(line, "openai", "Oxtaven");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(replaced->delta, 1);
    auto parsed = nlohmann::json::parse(replaced->buffer);
    EXPECT_EQ(parsed["payload"]["model_provider"], "Oxtaven");
    EXPECT_EQ(parsed["decoys"][0]["model_provider"], "openai");
  }
}

TEST(RolloutFile, HeaderLengthLimits) {
  TempDir dir;
  auto sessions = dir / "sessions";
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // the header, or the error text
  };
  std::string max_line = std::string(kMaxHeaderBytes - 1, 'x') + "\n";
  const Case cases[] = {
      {"exactly 1 MiB", max_line + "rest\n", max_line},
      {"one byte more", "x" + max_line, std::string(kBadHeader)},
      {"empty", "", std::string(kBadHeader)},
      {"no line feed", "{}", std::string(kBadHeader)},
      {"a bare line feed", "\nrest", "\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = sessions / ("f" + std::to_string(n++) + ".jsonl");
    write(path, c.content);
    auto valid = validate_path(fs::canonical(dir.path()), path);
    ASSERT_TRUE(valid) << c.name;
    auto file = locked_file(*valid);
    ASSERT_TRUE(file) << c.name;
    auto h = read_header(*file);
    EXPECT_EQ(h ? *h : h.error(), c.expected) << c.name;
  }
}

TEST(RolloutFile, PathsMustResolveInsideTheSessionFolders) {
  TempDir dir;
  fs::path home = dir / "codex";
  write(home / "sessions/2025/a.jsonl", "x\n");
  write(home / "archived_sessions/b.jsonl", "x\n");
  write(home / "config.toml", "x\n");
  write(dir / "outside.jsonl", "x\n");
  fs::create_symlink(dir / "outside.jsonl", home / "sessions/link.jsonl");
  fs::create_symlink(home / "sessions/2025/a.jsonl", home / "archived_sessions/inside-link.jsonl");
  write(home / "sessions_old/c.jsonl", "x\n");
  // Folders on the way that are links: one leading out of the home, one to another session folder.
  write(dir / "elsewhere/d.jsonl", "x\n");
  fs::create_symlink(dir / "elsewhere", home / "sessions/2026");
  fs::create_symlink(home / "sessions/2025", home / "archived_sessions/2025");
  // The home itself reached through a link.
  fs::create_symlink(home, dir / "codex-link");
  struct Case {
    fs::path path;
    std::string expected;  // the resolved path relative to the home, or the error text
  };
  const std::string outside = "会话文件位于当前数据目录之外，账号未切换";
  const Case cases[] = {
      {home / "sessions/2025/a.jsonl", "sessions/2025/a.jsonl"},
      {home / "archived_sessions/b.jsonl", "archived_sessions/b.jsonl"},
      {home / "archived_sessions/inside-link.jsonl", "sessions/2025/a.jsonl"},
      {home / "sessions/../config.toml", outside},
      {home / "sessions/link.jsonl", outside},
      {home / "sessions_old/c.jsonl", outside},
      {home / "sessions/missing.jsonl", "No such file or directory (os error 2)"},
      {home / "sessions/2026/d.jsonl", outside},
      {home / "archived_sessions/2025/a.jsonl", "sessions/2025/a.jsonl"},
      {home / "sessions/2025/./a.jsonl", "sessions/2025/a.jsonl"},
      {home / "sessions/2025/a.jsonl/", "Not a directory (os error 20)"},
      {dir / "codex-link/sessions/2025/a.jsonl", "sessions/2025/a.jsonl"},
  };
  auto resolved_home = fs::canonical(home);
  for (const auto& c : cases) {
    auto r = validate_path(resolved_home, c.path);
    EXPECT_EQ(r ? fs::relative(r->path, resolved_home).string() : r.error(), c.expected) << c.path;
  }
}

TEST(RolloutFile, LockAndIdentityRefusals) {
  TempDir dir;
  auto home = fs::canonical(dir.path());
  auto path = home / "sessions/a.jsonl";
  write(path, "head\nbody\n");
  auto valid = validate_path(home, path);
  ASSERT_TRUE(valid);

  {
    testing::HoldingChild codex(testing::flock_of(path));
    ASSERT_TRUE(codex.ready());
    auto locked = locked_file(*valid);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), kInUse);
  }
  {
    auto first = locked_file(*valid);
    ASSERT_TRUE(first);
    auto second = locked_file(*valid);  // a second open file description contends as well
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kInUse);
  }
  // Swapped for another file after it was validated.
  write(home / "sessions/b.jsonl", "other\n");
  fs::rename(home / "sessions/b.jsonl", path);
  auto replaced = locked_file(*valid);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), kInUse);
  // Swapped for a link after it was validated: the link is not followed.
  valid = validate_path(home, path);
  ASSERT_TRUE(valid);
  fs::remove(path);
  fs::create_symlink(dir / "elsewhere", path);
  write(dir / "elsewhere", "x\n");
  auto linked = locked_file(*valid);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Too many levels of symbolic links (os error 40)");
}

TEST(RolloutFile, WriteHeaderInPlaceKeepsEverythingBehindIt) {
  TempDir dir;
  auto home = fs::canonical(dir.path());
  auto path = home / "sessions/a.jsonl";
  write(path, "old-header\nbody line\n");
  auto valid = validate_path(home, path);
  ASSERT_TRUE(valid);
  auto file = locked_file(*valid);
  ASSERT_TRUE(file);
  auto before = file_identity(*file);
  ASSERT_TRUE(write_header(*file, "new-header\n"));
  EXPECT_EQ(fs_ops::read_file(path), "new-header\nbody line\n");
  EXPECT_EQ(file_identity(*file), before);
  EXPECT_EQ(file_length(*file), 21u);
}

}  // namespace
}  // namespace oxtaven::thread_provider
