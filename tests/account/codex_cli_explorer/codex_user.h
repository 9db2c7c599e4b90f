// The user's side of the real-CLI explorer: Codex, through its app-server, starts conversations,
// adds turns, reverts, forks, archives, unarchives, deletes and compacts, and the test keeps what
// it gave each conversation. Every turn Codex sends the model must carry the text of every earlier
// turn of its conversation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "account/codex_app_server.h"
#include "account/switch_harness.h"
#include "account/thread_history/thread_journal.h"
#include "account/transaction/config_transaction.h"
#include "support/explorer_settings.h"
#include "support/http_text_server.h"

namespace oxtaven::codex_cli_explorer {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppServer;
using testing::failures;
using Rng = std::mt19937_64;

inline std::uint64_t below(Rng& rng, std::uint64_t n) {
  return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng);
}
inline bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Some conversations stay under a third provider throughout.
inline constexpr std::string_view kThird = "third";
// Codex's steps taken while a switch was pending, for the summary.
inline std::uint64_t g_pending_steps = 0;

// What the chain gave a conversation: the user text of each turn in order ("" for a compaction).
struct Conversation {
  std::string id;  // Codex's
  std::vector<std::string> turns;
  bool archived = false, deleted = false;
  std::optional<std::size_t> forked_from;  // the conversation whose files its history runs on into
  bool third = false;  // under the third provider
};

class CodexUser {
 public:
  CodexUser(const fs::path& home, const fs::path& work, testing::HttpTextServer& server, Rng& rng, Rng& more)
      : home_(home), work_(work), server_(server), rng_(rng), more_(more) {}

  process::Command codex(std::initializer_list<std::string_view> args) const {
    process::Command command(testing::codex_cli_binary());
    command.args(args).current_dir(work_).env("CODEX_HOME", home_.string()).env("RUST_LOG", "error");
    return command;
  }

  std::vector<std::size_t> live(bool archived_too = true) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < conversations.size(); ++i)
      if (!conversations[i].deleted && (archived_too || !conversations[i].archived)) out.push_back(i);
    return out;
  }

  std::string next_text() { return "turn " + std::to_string(++texts_); }

  // A turn with a new text in a conversation the app-server holds; returns whether it completed.
  bool turn(AppServer& app, Conversation& c) {
    const std::string text = next_text();
    server_.take_request_bodies();
    json started = app.request("turn/start", {{"threadId", c.id}, {"input", json::array({{{"type", "text"}, {"text", text}}})}});
    EXPECT_TRUE(started.contains("result")) << "turn/start: " << started.dump();
    if (!started.contains("result")) return false;
    app.wait_for("turn/completed");
    const auto bodies = server_.take_request_bodies();
    const std::string* sent = nullptr;
    for (const auto& body : bodies)
      if (body.find("\"" + text + "\"") != std::string::npos) sent = &body;
    EXPECT_NE(sent, nullptr) << "the model never received " << text;
    for (const auto& earlier : c.turns) {
      if (sent && !earlier.empty()) {
        EXPECT_NE(sent->find("\"" + earlier + "\""), std::string::npos)
            << c.id << ": the model did not receive " << earlier << " with " << text;
      }
    }
    c.turns.push_back(text);
    return true;
  }

  // The user text of each turn Codex shows in `thread` ("" for a turn without one).
  static std::vector<std::string> texts_of(const json& thread, std::vector<std::string>* ids = nullptr) {
    std::vector<std::string> out;
    for (const auto& turn : thread.value("turns", json::array())) {
      std::string text;
      for (const auto& item : turn.value("items", json::array()))
        if (item.value("type", "") == "userMessage" && text.empty() && !item["content"].empty())
          text = item["content"][0].value("text", "");
      out.push_back(text);
      if (ids) ids->push_back(turn.value("id", ""));
    }
    return out;
  }

  std::vector<std::string> turn_ids(AppServer& app, const Conversation& c) {
    json read = app.request("thread/read", {{"threadId", c.id}, {"includeTurns", true}});
    std::vector<std::string> ids;
    if (read.contains("result")) texts_of(read["result"]["thread"], &ids);
    return ids;
  }

  std::string codex_acts() {
    AppServer app(codex({"app-server"}));
    std::string told = codex_op(app);
    EXPECT_TRUE(app.quit().success());
    return told;
  }

  // The provider a conversation is resumed or forked under: the third one for those under it,
  // else whatever config.toml names.
  static json under(const Conversation& c, json params) {
    if (c.third) params["modelProvider"] = kThird;
    return params;
  }

  // One of Codex's operations; while a switch is pending (`pending`) only a start, a turn, a
  // revert or a fork.
  std::string codex_op(AppServer& app, bool pending = false) {
    const auto all = live(), active = live(false);
    constexpr std::uint64_t kWhilePending[] = {0, 2, 4, 5};
    const auto what = conversations.empty() ? 0 : pending ? kWhilePending[below(more_, 4)] : below(rng_, 10);
    if (what <= 1 || active.empty()) {
      Conversation c;
      c.third = chance(more_, 0.2);
      json started = app.request("thread/start", under(c, json::object()));
      EXPECT_TRUE(started.contains("result")) << started.dump();
      if (!started.contains("result")) return "thread/start failed";
      c.id = started["result"]["thread"]["id"].get<std::string>();
      conversations.push_back(c);
      turn(app, conversations.back());
      return "start c" + std::to_string(conversations.size() - 1) + (c.third ? " under the third provider" : "") +
             " with a turn";
    }
    const std::size_t i = active[below(rng_, active.size())];
    Conversation& c = conversations[i];
    const std::string name = "c" + std::to_string(i);
    // Codex loads a conversation before it writes to it.
    const auto load = [&] {
      json resumed = app.request("thread/resume", under(c, {{"threadId", c.id}}));
      EXPECT_TRUE(resumed.contains("result")) << "thread/resume: " << resumed.dump().substr(0, 2000);
    };
    if (what <= 5 || what == 9) load();
    if (what <= 3) {
      turn(app, c);
      return "turn in " + name;
    }
    if (what == 4 && !c.turns.empty()) {
      // Before the first turn half of the time: the revision then continues no file.
      const std::size_t before = chance(rng_, 0.5) ? 0 : below(rng_, c.turns.size());
      const auto ids = turn_ids(app, c);
      EXPECT_EQ(ids.size(), c.turns.size()) << name;
      if (ids.size() != c.turns.size()) return "revert of " + name + " found other turns";
      json reverted = app.request("thread/revert", {{"threadId", c.id}, {"beforeTurnId", ids[before]}});
      EXPECT_TRUE(reverted.contains("result")) << "thread/revert: " << reverted.dump();
      c.turns.resize(before);
      return "revert " + name + " to before its turn " + std::to_string(before);
    }
    if (what == 5) {
      // Under the third provider sometimes, whatever the conversation's own is.
      Conversation fork{"", {}, false, false, i, chance(more_, 0.2)};
      json params = under(fork, {{"threadId", c.id}});
      if (!fork.third) params["modelProvider"] = switch_crash::config_provider(home_);
      std::vector<std::string> kept = c.turns;
      std::string at = "its last turn";
      if (!c.turns.empty() && chance(rng_, 0.5)) {
        const std::size_t last = below(rng_, c.turns.size());
        const auto ids = turn_ids(app, c);
        if (ids.size() == c.turns.size()) {
          params["lastTurnId"] = ids[last];
          kept.resize(last + 1);
          at = "its turn " + std::to_string(last);
        }
      }
      json forked = app.request("thread/fork", params);
      EXPECT_TRUE(forked.contains("result")) << "thread/fork: " << forked.dump();
      if (!forked.contains("result")) return "fork failed";
      fork.id = forked["result"]["thread"]["id"].get<std::string>();
      fork.turns = kept;
      conversations.push_back(fork);
      // Codex writes a fork's file with its first turn.
      turn(app, conversations.back());
      return "fork " + name + " at " + at + " into c" + std::to_string(conversations.size() - 1) +
             (fork.third ? " under the third provider" : "") + ", with a turn";
    }
    if (what == 6) {
      json archived = app.request("thread/archive", {{"threadId", c.id}});
      EXPECT_TRUE(archived.contains("result")) << "thread/archive: " << archived.dump();
      c.archived = true;
      return "archive " + name;
    }
    if (what == 7) {
      for (std::size_t j : all)
        if (conversations[j].archived) {
          json back = app.request("thread/unarchive", {{"threadId", conversations[j].id}});
          EXPECT_TRUE(back.contains("result")) << "thread/unarchive: " << back.dump();
          conversations[j].archived = false;
          return "unarchive c" + std::to_string(j);
        }
      load();
      turn(app, c);
      return "turn in " + name;
    }
    if (what == 8) {
      // A conversation a fork's history runs through stays: Codex either refuses to delete it
      // (newer releases) or leaves the fork without its history.
      for (std::size_t j : all)
        for (auto k = conversations[j].forked_from; k; k = conversations[*k].forked_from)
          if (*k == i) return "nothing (" + name + " has a fork)";
      json deleted = app.request("thread/delete", {{"threadId", c.id}});
      EXPECT_TRUE(deleted.contains("result")) << "thread/delete: " << deleted.dump();
      c.deleted = true;
      return "delete " + name;
    }
    if (c.turns.empty()) return "nothing";
    json compacted = app.request("thread/compact/start", {{"threadId", c.id}});
    EXPECT_TRUE(compacted.contains("result")) << "thread/compact/start: " << compacted.dump();
    app.wait_for("turn/completed");
    c.turns.push_back("");
    return "compact " + name;
  }

  // Between a stopped switch and its recovery the user goes on in Codex, under the provider
  // config.toml names by then.
  std::string codex_while_pending() {
    if (!fs::exists(home_ / real_codex_config::kJournalFile) && !fs::exists(home_ / thread_provider::kJournalName))
      return {};
    std::string told = "; meanwhile Codex under " + switch_crash::config_provider(home_) + ":";
    AppServer app(codex({"app-server"}));
    for (int n = 1 + static_cast<int>(below(more_, 3)); n > 0 && failures() == before_; --n) {
      told += " " + codex_op(app, true) + ";";
      ++g_pending_steps;
    }
    EXPECT_TRUE(app.quit().success());
    return told;
  }

  std::vector<Conversation> conversations;

 private:
  const fs::path& home_;
  const fs::path& work_;
  testing::HttpTextServer& server_;
  Rng& rng_;
  Rng& more_;
  int texts_ = 0;
  const int before_ = failures();
};

}  // namespace oxtaven::codex_cli_explorer
