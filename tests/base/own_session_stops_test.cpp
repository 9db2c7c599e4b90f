// What each way a child stops keeps, in a program that keeps what its children left in sessions
// of their own (the WeChat worker), however long the command ran and so however many looks saw
// what it left, and whatever the child does when its input closes: a table of way x what the
// child does then x how long the command ran x form, each round in a process of its own (a death
// test), since a subreaper stays one.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "death_round.h"
#include "support/process_sweep.h"
#include "support/temp_dir.h"

namespace oxtaven::process {
namespace {

using namespace std::chrono_literals;

enum class Way { Stop, Deadline, OutputLimit, CallOff };

// What Codex does when its input closes: nothing (it is stopped with no pipe open), or it ends its
// hung command's process group at once or a little later (as both CLIs do, 13-35 ms after), which
// hands what that command ran in a group or session of its own over to this program.
enum class Reaction { Ignores, EndsHungAtOnce, EndsHungLater };

struct Form {
  const char* name;
  bool kept;
};

// What the model's command leaves in sessions of their own (kept), and what Codex itself leaves
// in its own session or still runs (ended).
constexpr Form kForms[] = {
    {"server", true},     // `setsid server &`: the command's child while the command runs
    {"daemon", true},     // double fork: its session's leader lingers as long as the command
    {"cmdjob", true},     // `set -m; cmd &`: a group of its own in the session of the command
    {"pgctl", true},      // a starter that waits until its daemon is up, as `pg_ctl start` does
    {"codexbg", false},   // a plain background child Codex itself left, in its own session
    {"codexjob", false},  // the same in a group of its own: only its session tells
    {"hungcmd", false},   // Codex's own command, still running at the stop
    {"hungjob", false},   // a job that command left in its session
    {"hungsrv", false},   // `setsid server &` of that command: it still runs it as the stop begins
    {"hungmjob", false},  // `set -m; cmd &` of that command: a group of its own in its session
};

// Writes `text` to `path`; gives whether it could.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// Codex, as the child: it runs a command of its own that hangs and leaves a background child and
// a job in its own session, then the model's command, as Codex runs one: in a session of its own,
// to its end. That command runs for `seconds`, and so does what holds each of its forms below it,
// so that the looks of a run see them (from 0.3 s) or not (below 0.2 s). What it left lingers a
// while, handed to this program, before the stop. Every leftover carries `mark` and its form's
// name. Gives the child's script, or nothing when its files cannot be written.
// With a reaction, Codex then waits for its input to close (its stop's signal it ignores) and ends
// its hung command's group.
std::optional<std::string> codex_script(const std::string& mark, const std::filesystem::path& folder,
                                        const std::string& seconds, Way way, Reaction reaction) {
  auto tagged = [&](const char* form) {
    return "/usr/bin/env OXTAVEN_KEEPER_MARK=" + mark + form + "- /bin/sleep 300";
  };
  auto at = [&](const char* file) { return (folder / file).string(); };
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  const bool written =
      write_file(folder / "command.sh",
                 "/usr/bin/setsid " + tagged("server") + " &\n" + "set -m; " + tagged("cmdjob") + " & set +m\n" +
                     "/usr/bin/setsid /bin/sh " + at("double.sh") + " & f=$!\n" + "/bin/sh " + at("starter.sh") +
                     "\nwait $f\n") &&
      write_file(folder / "double.sh", tagged("daemon") + " & exec /bin/sleep " + seconds + "\n") &&
      write_file(folder / "starter.sh", "/usr/bin/setsid /bin/sh " + at("pgctl.sh") + " &\nwhile [ ! -e " + at("ready") +
                                            " ]; do /bin/sleep 0.02; done\n") &&
      write_file(folder / "pgctl.sh", "/bin/sleep " + seconds + "; : >" + at("ready") + "; exec " + tagged("pgctl") + "\n") &&
      write_file(folder / "hung.sh", "/usr/bin/setsid " + tagged("hungsrv") + quiet + " &\nset -m; " +
                                         tagged("hungmjob") + quiet + " & set +m\n(" + tagged("hungjob") +
                                         " &); exec " + tagged("hungcmd") + "\n");
  if (!written) return std::nullopt;
  std::string codex = "/usr/bin/setsid /bin/bash " + at("hung.sh") + quiet + " & hung=$!\n(" + tagged("codexbg") + quiet +
                      " &)\n/bin/bash -c 'set -m; " + tagged("codexjob") + " &'" + quiet + "\n/usr/bin/setsid /bin/bash " +
                      at("command.sh") + quiet + "\n/bin/sleep 0.25; : >" + at("lingered") + "\n";
  if (way == Way::OutputLimit) codex += "/usr/bin/head -c 5000 /dev/zero\n";
  if (reaction != Reaction::Ignores) {
    codex += "trap '' TERM\n" OXTAVEN_INPUT_CLOSE_WAIT "\n";
    if (reaction == Reaction::EndsHungLater) codex += "/bin/sleep 0.03\n";
    codex += "kill -KILL -$hung\n";
  }
  return codex + "exec /bin/sleep 30\n";
}

bool lingered(const std::filesystem::path& folder) { return std::filesystem::exists(folder / "lingered"); }

// Runs one row: starts the child and stops it in `way` once what its command left has lingered.
// Gives whether it was stopped that way after that; false when a loaded machine met the
// deadline first, a row tried again with a longer one.
// A reacting Codex gets an input pipe that stays open until the stop: for a run, more input than
// the pipe holds, which it never reads.
bool stop_row(Way way, Reaction reaction, const std::string& script_text, const std::filesystem::path& folder,
              std::chrono::milliseconds deadline, std::string& fault) {
  const Command command = Command("/bin/sh").args({"-c", script_text});
  const bool piped = reaction != Reaction::Ignores;
  if (way == Way::Stop) {
    auto child = spawn(command, SpawnOptions{piped ? Stdio::Pipe : Stdio::Null, Stdio::Null, Stdio::Null});
    if (!child) return fault = "no child", false;
    // Looks as often as a run does, so that what the command left is known before it is left.
    for (int i = 0; i < 1500 && !lingered(folder); ++i) {
      child->track_descendants();
      std::this_thread::sleep_for(20ms);
    }
    if (!lingered(folder)) return fault = "the command never ended", false;
    if (!child->stop(200ms)) return fault = "the stop failed", false;
    return true;
  }
  std::atomic<bool> cancel{false};
  std::atomic<bool> over{false};
  RunOptions options;
  if (piped) {
    options.in = Stdio::Pipe;
    options.input.assign(1 << 20, 'x');
  }
  options.timeout = way == Way::Deadline ? deadline : 60s;
  if (way == Way::OutputLimit) options.output_limit = 1000;
  if (way == Way::CallOff) options.cancel = &cancel;
  std::thread setter;
  if (way == Way::CallOff) {
    setter = std::thread([&] {
      while (!over && !lingered(folder)) std::this_thread::sleep_for(20ms);
      cancel = true;
    });
  }
  auto ran = run(command, options);
  over = true;
  if (setter.joinable()) setter.join();
  if (!ran) return fault = "the run failed", false;
  if (way == Way::Deadline && !lingered(folder)) return false;
  const bool reported = way == Way::Deadline ? ran->timed_out : way == Way::OutputLimit ? ran->limit_exceeded : ran->cancelled;
  if (!reported) return fault = "the run was not stopped that way", false;
  return true;
}

int stops_round(Way way, Reaction reaction) {
  if (!keep_orphans_of_children(AdoptedAtChildStop::KeptInOwnSessions)) return failed("this system refused to hand orphans over");
  ::setenv("OXTAVEN_TEST_TIMINGS", "child_stop_grace=200", 1);
  const std::string tag = "stops-" + std::to_string(::getpid());
  // 0 and 0.1 s end before the first look; 0.3 s is seen once, 1.5 s by several looks.
  const char* const durations[] = {"0", "0.1", "0.3", "1.5"};
  int row = 0;
  for (const char* seconds : durations) {
    const std::string mark = tag + "-" + std::to_string(row++) + "-";
    bool stopped = false;
    std::string fault;
    for (int attempt = 0; attempt < 4 && !stopped && fault.empty(); ++attempt) {
      testing::TempDir folder;
      const auto deadline = std::chrono::milliseconds(static_cast<int>(std::atof(seconds) * 1000) + (1500 << attempt));
      const auto script = codex_script(mark, folder.path(), seconds, way, reaction);
      if (!script) return failed("the scripts could not be written");
      stopped = stop_row(way, reaction, *script, folder.path(), deadline, fault);
      if (!stopped) testing::end_processes_marked(mark);
    }
    if (!stopped) {
      std::fprintf(stderr, "command of %s s: %s\n", seconds, fault.empty() ? "always past its deadline" : fault.c_str());
      return 1;
    }
    for (const Form& form : kForms) {
      const std::string form_mark = mark + form.name + "-";
      if (!form.kept && !testing::marked_after(form_mark, 3s).empty()) {
        std::fprintf(stderr, "command of %s s, %s: ", seconds, form.name);
        return failed("outlived the stop");
      }
    }
    for (const Form& form : kForms) {
      const auto left = testing::processes_marked(mark + form.name + "-", "sleep");
      if (form.kept && (left.size() != 1 || state_of(left.front()) == 'T')) {
        std::fprintf(stderr, "command of %s s, %s: ", seconds, form.name);
        return failed(left.empty() ? "ended by the stop" : "not left running on its own");
      }
    }
    // The program's own stop ends everything it adopted.
    end_adopted();
    if (!testing::marked_after(mark, 3s).empty()) {
      std::fprintf(stderr, "command of %s s: ", seconds);
      return failed("the program's stop left what it adopted");
    }
  }
  return 0;
}

class OwnSessionStops : public ::testing::TestWithParam<std::tuple<Way, Reaction>> {};

TEST_P(OwnSessionStops, KeepWhatWasLeftInSessionsOfItsOwnHoweverLongTheCommandRan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto [way, reaction] = GetParam();
  EXPECT_EXIT(std::exit(stops_round(way, reaction)), ::testing::ExitedWithCode(0), "");
}

const char* name_of(Way way) {
  switch (way) {
    case Way::Stop: return "Stop";
    case Way::Deadline: return "Deadline";
    case Way::OutputLimit: return "OutputLimit";
    case Way::CallOff: return "CallOff";
  }
  return "Unknown";
}

const char* name_of(Reaction reaction) {
  switch (reaction) {
    case Reaction::Ignores: return "CodexIgnoresItsInput";
    case Reaction::EndsHungAtOnce: return "CodexEndsItsCommandsAtOnce";
    case Reaction::EndsHungLater: return "CodexEndsItsCommandsLater";
  }
  return "Unknown";
}

void PrintTo(Way way, std::ostream* os) { *os << name_of(way); }
void PrintTo(Reaction reaction, std::ostream* os) { *os << name_of(reaction); }

std::string case_name(const ::testing::TestParamInfo<std::tuple<Way, Reaction>>& info) {
  return std::string(name_of(std::get<0>(info.param))) + "_" + name_of(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EachWay, OwnSessionStops,
                         ::testing::Combine(::testing::Values(Way::Stop, Way::Deadline, Way::OutputLimit, Way::CallOff),
                                            ::testing::Values(Reaction::Ignores, Reaction::EndsHungAtOnce,
                                                              Reaction::EndsHungLater)),
                         case_name);

}  // namespace
}  // namespace oxtaven::process
