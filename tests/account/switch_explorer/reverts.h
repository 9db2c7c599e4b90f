// Conversations Codex reverted, once or twice, with their files' headers of one shape or two.
#pragma once

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "account/switch_harness.h"
#include "account/switch_explorer/codex.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/pending_switch.h"

namespace oxtaven::switch_crash {

// ---- a reverted conversation ---------------------------------------------------------------------

// Sometimes the home holds a conversation Codex reverted: its first file with one to three turns,
// and the revision file its row names, whose header keeps the thread's id and names the first
// file as its history base, with none to three turns after the revert. The first file's rows stay
// under the thread's id; the revision's rows and progress go under the revision id, in its file.
// Codex may later revert it again, to a turn of the first file: a second revision file based on
// the first, which the row then names; the first revision drops out of the history and stays
// where it lies, with its rows.
inline int g_reverted = 0;      // chains with a reverted conversation, for the summary
inline int g_two_shapes = 0;    // of them, with one header padded by an earlier round trip and one not
inline int g_reverted_again = 0, g_again_pending = 0;  // reverted twice, and of those while a switch was pending

inline const std::string kReverted = "v0";
// Codex writes revision `n` of the conversation at minute 5n (the first file, 0, at minute 0).
inline std::string minute_of(int revision) { return (revision < 2 ? "0" : "") + std::to_string(revision * 5); }
inline fs::path reverted_file(const fs::path& home, int revision) {
  return home / "sessions/2025/02/03" /
         ("rollout-2025-02-03T00-" + minute_of(revision) + "-00-" + kReverted +
          (revision == 0 ? "" : "_rev" + std::to_string(revision)) + ".jsonl");
}

// The spaces a round trip leaves behind a provider's value in a header Codex wrote under
// `provider`: where the switch to the other side grows the header, a file padded so is patched
// in place and one without is rewritten.
inline std::string round_trip_padding(const std::string& own, const std::string& provider) {
  return std::string(std::max(own.size(), kRelayProvider.size()) - provider.size(), ' ');
}

inline std::string revision_header(const std::string& provider, const std::string& padding, const std::string& base,
                            int ordinal, std::size_t end_offset, int revision) {
  return R"({"timestamp":"2025-02-03T00:)" + minute_of(revision) + R"(:00.000Z","type":"session_meta","payload":{"id":")" + kReverted +
         R"(","cwd":"/w","source":"exec","model_provider":")" + provider + "\"" + padding +
         R"(,"history_mode":"paginated","history_base":{"thread_id":")" + base + R"(","end_ordinal_exclusive":)" +
         std::to_string(ordinal) + R"(,"end_byte_offset":)" + std::to_string(end_offset) + "}}}\n";
}

// Writes a file of the reverted conversation with `turns` turns behind `header`, its rows and
// progress under `key`; Codex's lines are numbered from `n` on. Returns the file's size.
inline std::size_t write_history_file(Rng& rng, const fs::path& home, Model& model, const fs::path& path,
                               const std::string& key, const std::string& header, std::size_t turns, int& n) {
  Db history(home / "thread_history_1.sqlite");
  std::string text = header;
  ThreadModel& thread = model.threads[key];
  for (std::size_t t = 0; t < turns; ++t) {
    const std::size_t start = text.size();
    text += codex_line(kReverted, 1000 + n++);
    if (chance(rng, 0.3)) text += codex_line(kReverted, 1000 + n++);
    history.run("INSERT INTO thread_turns VALUES (?1, " + std::to_string(start) + ", " + std::to_string(text.size()) +
                    ")",
                &key);
    const std::string rowid = history.rows("SELECT last_insert_rowid()").at(0).at(0);
    model.rows[rowid] = {start - header.size(), text.substr(start)};
  }
  std::ofstream(path, std::ios::binary) << text;
  history.run("INSERT INTO thread_history_projection_state VALUES (?1, " + std::to_string(text.size()) + ")", &key);
  thread.body = text.substr(header.size());
  thread.next = thread.body.size();
  return text.size();
}

inline void revert_a_conversation_sometimes(Rng& rng, const fs::path& home, const std::string& own,
                                            const UserDraws& draws, Model& model, std::ostream& story) {
  if (!chance(rng, 0.3)) return;
  ++g_reverted;
  const std::string provider = config_provider(home), revision = "rev1";
  const fs::path first = reverted_file(home, 0), newest = reverted_file(home, 1);
  fs::create_directories(first.parent_path());
  int n = 0;
  const std::size_t base_turns = 1 + below(rng, 3), later_turns = below(rng, 4);
  const std::string padding = round_trip_padding(own, provider);
  const auto pad = [&](bool padded) { return padded ? padding : std::string(); };
  const std::size_t base_size = write_history_file(
      rng, home, model, first, kReverted,
      testing::session_header({.id = kReverted,
                               .provider = provider,
                               .shape = testing::HeaderShape::kTrailingSpaces,
                               .trailing_spaces = static_cast<int>(pad(draws.pad_first).size())}),
      base_turns, n);
  std::string header = revision_header(provider, pad(draws.pad_revision), kReverted, n + 1, base_size, 1);
  if (draws.no_base) {
    // Codex reverted to before the first turn: the revision continues no file, and the first
    // file lies outside the conversation's history with its rows.
    const std::size_t base = header.find(R"(,"history_base")");
    header.erase(base, header.rfind("}}}") - base + 1);
    model.dropped[kReverted] = {kReverted, first};
  }
  write_history_file(rng, home, model, newest, revision, header, later_turns, n);
  Db(home / "state_5.sqlite")
      .run("INSERT INTO threads VALUES (?1, '" + newest.string() + "', '" + provider + "')", &kReverted);
  model.revisions[kReverted] = revision;
  testing::learn_base_ends(home, model.bases);
  const bool two_shapes = !padding.empty() && draws.pad_first != draws.pad_revision;
  g_two_shapes += two_shapes;
  story << kReverted << " reverted under " << provider << (draws.no_base ? " to before its first turn" : "") << ": "
        << base_turns << " turn(s) before, " << later_turns << " in the revision " << revision;
  if (!padding.empty() && (draws.pad_first || draws.pad_revision))
    story << " (" << (draws.pad_first ? "the first file" : "") << (draws.pad_first && draws.pad_revision ? " and " : "")
          << (draws.pad_revision ? "the revision" : "") << " padded by a round trip)";
  story << "\n";
}

// Codex reverts the conversation reverted once again, to the end of a turn of its first file (where
// continuation_points says Codex can continue it), under the provider its row names now, and adds
// none to two turns; the first revision drops out of its history. Codex holds the thread's writer
// lock meanwhile.
inline void revert_again(Rng& rng, const fs::path& home, const std::string& own, Model& model, std::ostream& story) {
  const auto rows = thread_rows(home);
  const fs::path first = reverted_file(home, 0), dropped = reverted_file(home, 1), newest = reverted_file(home, 2);
  if (model.key_of(kReverted) != "rev1" || model.dropped.contains(kReverted) || !rows.contains(kReverted) ||
      rows.at(kReverted).path != dropped ||
      !fs::exists(first) || !fs::exists(dropped))
    return;
  Codex::Lock lock(home, kReverted);
  const std::string content = read_file(first);
  // The header's own line end is no turn. A power loss or an older copy put back can leave the
  // first file without a whole turn line, and Codex then has no turn of it to revert to.
  const auto ends = continuation_points(home, model, kReverted, content, content.size());
  if (ends.empty()) return;
  const bool was_pending = pending(home);
  ++g_reverted_again;
  g_again_pending += was_pending;
  const auto [end, base_end] = pick(rng, ends);
  // Codex numbers the lines it reverts to from the file's start, its header the first.
  const auto k =
      static_cast<std::size_t>(std::count(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(end), '\n')) - 1;
  const std::string provider = rows.at(kReverted).provider;
  const std::string padding = chance(rng, 0.5) ? round_trip_padding(own, provider) : std::string();
  int n = 100;  // Codex's line numbers of this revision, apart from the first one's
  const std::size_t turns = below(rng, 3);
  write_history_file(rng, home, model, newest, "rev2",
                     revision_header(provider, padding, kReverted, static_cast<int>(k) + 1, end, 2), turns, n);
  Db(home / "state_5.sqlite").run("UPDATE threads SET rollout_path='" + newest.string() + "' WHERE id=?1", &kReverted);
  model.revisions[kReverted] = "rev2";
  model.dropped["rev1"] = {kReverted, dropped};
  model.bases[newest.filename().string()] = base_end;
  testing::learn_base_ends(home, model.bases);
  story << "  Codex reverts " << kReverted << " again under " << provider << ", to line " << k
        << " of its first file, and adds " << turns << " turn(s) in rev2" << (padding.empty() ? "" : " (padded)")
        << (was_pending ? ", while a switch is pending" : "") << "\n";
}

}  // namespace oxtaven::switch_crash
