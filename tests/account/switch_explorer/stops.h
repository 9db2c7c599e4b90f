// The stops: what a chain draws to stop a run (a kill at a step or inside a rewrite, a power
// loss inside one or at a record), running it in a child, and how the story tells it.
#pragma once

#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "account/switch_harness.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/live_forks.h"
#include "account/switch_explorer/pending_switch.h"
#include "account/switch_explorer/setup.h"

namespace oxtaven::switch_crash {

// ---- the stops ------------------------------------------------------------------------------

enum class StopKind { kStep, kKillInWrite, kPowerInWrite, kRecordLost };

struct Stop {
  Scenario run;
  StopKind kind;
  int n;                       // the step, or which rewrite (record write) of the run, from 1
  double at = 0;               // where a kill inside a write stops, as a share of the content
  bool written = false;        // the kill comes after the whole write, before the cut to length
  std::uint64_t pages = 0;     // seeds which pages of a write a power loss lets land
  bool length_landed = false;  // the write's new length reached the disk
  bool temp_lost = false;      // the record's temporary file lost its folder entry too
  // A migration's power loss also loses what Codex appended since the last stop to the file it
  // cuts, with Codex's new size on disk (`codex_length`) or without.
  bool codex_lost = false;
  bool codex_length = false;
  bool batch_end = false;  // the step is the end of one of the run's batches
};

inline Stop draw_stop(Rng& rng, const Setup& setup, const fs::path& home, int started_threads) {
  Stop stop{};
  // With a journal left the recovery runs, or the switch that recovers first; without, the
  // switch to the other side.
  const bool at_relay = config_provider(home) == kRelayProvider;
  stop.run = at_relay ? Scenario::kWayBack : Scenario::kRelayWrite;
  if (pending(home) && chance(rng, 0.6)) stop.run = Scenario::kRollBack;
  const int steps = setup.steps.at(stop.run), rewrites = setup.rewrites.at(stop.run);
  const auto kind = below(rng, 8);
  stop.kind = kind < 3   ? StopKind::kStep
              : kind < 5 ? StopKind::kKillInWrite
              : kind < 7 ? StopKind::kPowerInWrite
                         : StopKind::kRecordLost;
  // A run that rewrites no file in its usual course may still rewrite one Codex started (unless
  // both names are as long); the step past the last one lets the run finish.
  const bool started = started_threads > 0 && setup.harness->own.size() != kRelayProvider.size();
  if (stop.kind != StopKind::kStep && rewrites == 0 && !started) stop.kind = StopKind::kStep;
  // A record is written only by a roll back, for a conversation that holds Codex's lines.
  if (stop.kind == StopKind::kRecordLost && !pending(home)) stop.kind = StopKind::kKillInWrite;
  const int range = stop.kind == StopKind::kStep         ? steps + 1
                    : stop.kind == StopKind::kRecordLost ? std::min(3, rewrites + started)
                                                         : rewrites + started;
  stop.n = 1 + static_cast<int>(below(rng, static_cast<std::uint64_t>(range)));
  stop.at = std::uniform_real_distribution<double>(0, 1)(rng);
  stop.written = chance(rng, 0.25);
  stop.pages = rng();
  stop.length_landed = chance(rng, 0.5);
  stop.temp_lost = chance(rng, 0.5);
  if (stop.kind == StopKind::kPowerInWrite && stop.run != Scenario::kRollBack && !pending(home)) {
    stop.codex_lost = chance(rng, 0.5);
    stop.codex_length = chance(rng, 0.5);
  }
  return stop;
}

// Sometimes a stop at a step is moved to the end of one of the run's batches (`n`: which one):
// between two batches, or after the last one committed, where the roll back finds committed rows.
inline int g_batch_ends = 0;  // stops moved so, for the summary
inline void at_a_batch_end(Rng& rng, double chance_of, const Setup& setup, Stop& stop) {
  const auto ends = setup.batch_ends.find(stop.run);
  if (stop.kind != StopKind::kStep || ends == setup.batch_ends.end() || ends->second == 0 || !chance(rng, chance_of))
    return;
  stop.n = 1 + static_cast<int>(below(rng, ends->second));
  stop.batch_end = true;
  ++g_batch_ends;
}

inline std::string id_in_header(const std::string& content) {
  auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
  return header.is_discarded() ? "?" : header["payload"].value("id", "?");
}

// Runs the stop in a child; returns what happened, as the chain tells it, and sets `cut` to the
// conversation whose rewrite it cut (empty when none). With `live` (and the chain's `model` and
// own provider) Codex forks a conversation during the run, told in `live_note` (see live_forks.h).
inline std::string run_stop(Harness& h, const Stop& stop, std::string& cut,
                            const std::map<std::string, std::pair<std::size_t, std::size_t>>& fresh,
                            const LiveFork& live = {}, const Model* model = nullptr, const std::string& own = {},
                            const fs::path& live_note = {}) {
  const fs::path note = h.root / "note", cut_note = h.root / "cut";
  fs::remove(note);
  fs::remove(cut_note);
  const auto tell = [&](const std::string& text) { std::ofstream(note) << text; };
  const int status = in_child([&] {
    StepCounter* counter = nullptr;
    StepCounter steps(stop.kind == StopKind::kStep && !stop.batch_end ? stop.n : 0, [&] {
      tell("killed at step " + std::to_string(stop.n) + " (" + counter->names().back() + ")");
      ::_exit(kCrashed);
    });
    counter = &steps;
    int ends = 0;
    if (stop.batch_end) {
      // Counted by the batches the run meets, which the home's own threads decide.
      const auto counted = thread_provider::test_hooks::set_step_hook({});
      thread_provider::test_hooks::set_step_hook([&, counted](std::string_view step) {
        counted(step);
        if (!is_batch_end(step) || ++ends != stop.n) return;
        tell("killed at the end of batch " + std::to_string(ends) + ", step " + std::to_string(steps.steps()));
        ::_exit(kCrashed);
      });
    }
    int writes = 0;
    if (stop.kind == StopKind::kKillInWrite || stop.kind == StopKind::kPowerInWrite) {
      thread_provider::test_hooks::set_write_cut([&](int fd, const thread_provider::Bytes& bytes) {
        if (++writes != stop.n) return;
        const std::string content = content_of(bytes);
        std::string old = content_of_fd(fd);
        std::ostringstream told;
        std::ofstream(cut_note) << id_in_header(content);
        told << "the rewrite of " << id_in_header(content) << " (" << old.size() << " -> " << content.size()
             << " bytes, after step " << steps.steps() << ")";
        std::string left;
        if (stop.kind == StopKind::kKillInWrite) {
          const auto n = stop.written ? content.size()
                                      : std::min(content.size(),
                                                 static_cast<std::size_t>(stop.at * static_cast<double>(content.size())));
          left = killed_after(old, content, n);
          told << " killed after " << n << " bytes";
        } else {
          // The file system flushes the pages of a shrinking rewrite before it cuts the length, so
          // a new, shorter length comes with every page.
          Rng pages(stop.pages);
          std::vector<bool> landed((content.size() + kPage - 1) / kPage);
          const bool shrinks = content.size() < old.size();
          const bool length = stop.length_landed;
          for (std::size_t i = 0; i < landed.size(); ++i) landed[i] = (shrinks && length) || chance(pages, 0.5);
          std::string lost_note;
          const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
          if (auto appended = fresh.find(rows_key_of(id_in_header(content), file));
              stop.codex_lost && appended != fresh.end() && appended->second.second == old.size()) {
            old = codex_append_lost(std::move(old), appended->second.first, stop.codex_length);
            lost_note = std::string(", Codex's appends from ") + std::to_string(appended->second.first) + " lost" +
                        (stop.codex_length ? " (their size landed)" : " with their size");
          }
          left = power_lost(old, content, length, [&](std::size_t page, std::size_t) { return bool(landed[page]); });
          told << lost_note << ": power lost, pages landed:";
          for (std::size_t i = 0; i < landed.size(); ++i)
            if (landed[i]) told << " " << i;
          told << " of " << landed.size() << (length ? ", the new length landed" : ", the old length stayed");
        }
        leave_file(fd, left);
        tell(told.str());
        ::_exit(kCrashed);
      });
    }
    if (stop.kind == StopKind::kRecordLost) {
      // The record is written to a temporary file that is then renamed and its folder flushed: a
      // power loss before that flush may lose the rename, and the temporary file's own entry.
      fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
        if (step != "rename" || !to.native().ends_with(".kept") || ++writes != stop.n) return 0;
        std::string told = "power lost while the record " + to.filename().string() + " was renamed";
        if (stop.temp_lost) {
          for (const auto& entry : fs::directory_iterator(to.parent_path()))
            if (entry.path().filename().native().find(".oxtaven-tmp-") != std::string::npos) fs::remove(entry.path());
          told += ", its temporary file lost too";
        }
        tell(told);
        ::_exit(kCrashed);
      });
    }
    std::optional<LiveForker> forker;
    if (model && live.at != 0) forker.emplace(live, h.home, *model, own, fresh, live_note);
    auto done = stop.run == Scenario::kRollBack ? h.recover() : Status{};
    if (stop.run == Scenario::kRelayWrite) {
      auto r = write_config_pair(h.home, h.relay, kToken, "1");
      if (!r) done = fail(r.error());
    }
    if (stop.run == Scenario::kWayBack) {
      auto r = restore_own_account(h.home, kRelayProvider, "2");
      if (!r) done = fail(r.error());
    }
    tell("ran to the end after " + std::to_string(steps.steps()) + " steps: " + testing::outcome(done));
    return done ? kFinished : kFailed;
  });
  cut = read_file(cut_note);
  std::string told = read_file(note);
  if (told.empty()) told = "exited with status " + std::to_string(status);
  return told;
}

inline std::string describe(const Stop& stop) {
  std::ostringstream out;
  out << kScenarioNames[static_cast<int>(stop.run)] << ", ";
  switch (stop.kind) {
    case StopKind::kStep:
      if (stop.batch_end) out << "killed at the end of batch " << stop.n;
      else out << "killed at step " << stop.n;
      break;
    case StopKind::kKillInWrite:
      out << "killed inside rewrite " << stop.n;
      if (stop.written) out << " before its cut to length";
      else out << " at " << stop.at;
      break;
    case StopKind::kPowerInWrite:
      out << "power lost inside rewrite " << stop.n << (stop.length_landed ? ", length landed" : "");
      if (stop.codex_lost) out << ", Codex's appends too" << (stop.codex_length ? " (their size landed)" : "");
      break;
    case StopKind::kRecordLost:
      out << "power lost at record " << stop.n << (stop.temp_lost ? ", temporary file lost" : "");
      break;
  }
  return out.str();
}

}  // namespace oxtaven::switch_crash
