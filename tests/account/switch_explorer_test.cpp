// Random chains of stopped switches. Each chain starts from a Codex home at its own or its relay
// setup and runs one to four stops: the relay write, the way back or the recovery, whichever the
// home's state allows, stopped by a kill at a step, a kill inside a conversation's whole-file
// rewrite, a power loss inside one (which may also lose what Codex appended to that conversation
// since the last stop, with its new size on disk or without), or a power loss that loses the
// rewrite record written before a restore. Codex acts before each stop and after the last: turns
// in whatever layout the file has then, torn lines, a turn whose page a power loss lost (more
// often while a switch is pending, so that lost pages meet around stopped recoveries), a
// conversation started under the provider config.toml names; and while a run is under way, a fork
// counted from the rows committed last, which may still count a file's form from before the
// run's open batch. Sometimes the pending switch's
// offset store is then gone, empty or an older copy, or a backup tool puts back the store with its
// note or the whole backup folder from after an earlier stop: the recovery must refuse it and keep
// everything (an older copy that holds all it needs may pass), and with the right files back the
// chain goes on. Sometimes, before that, the conversations whose header a pending roll back
// patches are put back from copies a backup tool took before a stop: one shorter than the switch
// found it is refused once with everything kept, and the next operation takes it as it is.
// Sometimes another program then cuts a conversation at one of its turns and writes
// a line of its own: the recovery must refuse that too, and the chain goes on with the file back.
// A share of chains run at the app's own descriptor limit, every thread in one batch of writer
// locks; the others have room for two small batches, and a stop at a step is sometimes moved to
// the end of a batch. A conversation may be reverted in Codex, its files' headers of one shape or
// of two (one padded by an earlier round trip, patched in place, one rewritten), and reverted
// again to a turn of its first file, at the start or between stops, a switch pending or not.
// The test keeps every byte Codex wrote and every turn row it added; after the chain two
// recoveries must answer "ok", every file of every conversation, a revision a later revert
// dropped included, must be its header, its template body and Codex's bytes in order, every turn
// must point at its own bytes, and a switch each way must keep all of that.
//
// The seed is printed first; OXTAVEN_EXPLORER_SEED replays a run, OXTAVEN_EXPLORER_CHAIN one
// chain of it (and prints it), OXTAVEN_EXPLORER_SECONDS sets how long new chains start (60 by
// default), and OXTAVEN_EXPLORER_KEEP_GOING=1 runs on after a failing chain.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "account/switch_explorer/chain.h"
#include "support/explorer_settings.h"

// The header is there with every compiler install; the function only where the build links a
// sanitizer runtime.
#if defined(__SANITIZE_ADDRESS__)
#define OXTAVEN_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXTAVEN_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(OXTAVEN_SANITIZER_RUNTIME)
#include <sanitizer/common_interface_defs.h>
#endif

namespace oxtaven::switch_crash {
namespace {

// A chain that crashes the test process (the recoveries and the last switches run in it) still
// says how to replay it.
std::string g_replay;
void tell_replay() { [[maybe_unused]] auto n = ::write(2, g_replay.data(), g_replay.size()); }
void on_crash(int signal) {
  tell_replay();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

TEST(SwitchExplorer, RandomChainsOfStopsKeepEveryConversation) {
  const auto [seed, only, seconds, keep_going] = testing::explorer_settings();
  std::cout << "explorer seed " << seed << " (replay: " << testing::replay(seed) << ")" << std::endl;
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(signal, on_crash);
#if defined(OXTAVEN_SANITIZER_RUNTIME)
  __sanitizer_set_death_callback(tell_replay);
#endif

  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
  std::uint64_t chains = 0, failed = 0;
  double app_seconds = 0, small_seconds = 0;  // spent in the chains of each batch size
  for (std::uint64_t index = only.value_or(0);; ++index) {
    if (!only && elapsed() >= seconds) break;
    std::ostringstream story;
    g_replay = "\ncrashed in chain " + std::to_string(index) + " of seed " + std::to_string(seed) +
               "; replay: " + testing::replay(seed, index) + "\n";
    const int before = testing::failures(), app_before = g_app_batch;
    const double started = elapsed();
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + " chain " + std::to_string(index));
      run_chain(seed, index, story);
    }
    (g_app_batch != app_before ? app_seconds : small_seconds) += elapsed() - started;
    ++chains;
    if (only && testing::failures() == before) std::cout << "chain " << index << " of seed " << seed << ":\n" << story.str();
    if (testing::failures() != before) {
      ++failed;
      std::cout << "FAILED chain " << index << " of seed " << seed << ":\n"
                << story.str() << "replay: " << testing::replay(seed, index) << std::endl;
      if (!keep_going) break;
    }
    if (only) break;
  }
  std::cout << chains << " chain(s) in " << elapsed() << " s, " << failed << " failed; " << g_damaged
            << " with a damaged offset store, " << g_refused << " of them refused; " << g_put_back
            << " with conversations put back from older copies, " << g_shorter << " of them shorter; " << g_reverted
            << " with a reverted conversation, " << g_two_shapes << " of them with headers of two shapes, "
            << g_reverted_again << " reverted again (" << g_again_pending << " while a switch was pending); "
            << g_app_batch << " at the app's batch size; " << g_batch_ends << " stop(s) at a batch's end; "
            << g_no_base << " reverted to before the first turn, " << g_forks << " forks, " << g_rows_from_older
            << " rows set from an older file, " << g_deleted << " deleted (" << g_reused << " with their row ids reused), "
            << g_second_files << " second files of one name; " << g_later_forks << " forks between stops ("
            << g_forks_pending << " while a switch was pending, " << g_forks_short
            << " at a turn row of a file short of lines); " << g_live_forks << " forks while a run was under way ("
            << g_live_forks_behind << " counted in a form the file had left); " << g_codex_pending
            << " Codex steps while a switch was pending" << std::endl;
  const auto each = [](double seconds, std::uint64_t n) { return n == 0 ? 0.0 : seconds / static_cast<double>(n); };
  std::cout << "seconds per chain: " << each(app_seconds, g_app_batch) << " at the app's batch size, "
            << each(small_seconds, chains - g_app_batch) << " in small batches" << std::endl;
}

// Chains the explorer once failed, one or more of each kind of fault, replayed every run.
struct KnownChain {
  std::uint64_t seed, index;
  const char* fault;
  bool reverts = false;  // found once the explorer drew reverted conversations
  bool users = false;    // found once it drew the switches users make
  bool shapes = false;   // found once it drew the further shapes Codex writes
  bool later_forks = false;  // found once it drew forks between the stops
  bool live_forks = false;   // found once it drew forks while a run is under way
};
const KnownChain kKnownChains[] = {
    {5383195896882640447ull, 1278, "the zeros of Codex's lost page behind a torn line dropped"},
    {1603655507631057978ull, 1714, "the way out of a lost store calling Codex's own file another program's"},
    {8754701847231055083ull, 1531, "another program's line over a cut tail taken for Codex's append"},
    {5665628199142581300ull, 436,
     "the progress row left behind a line Codex appended, as long as the lost one, after a stopped restore"},
    {90408932657707883ull, 193,
     "a row Codex appended over the place of a lost line put on that line, restored in front of it, "
     "without the store"},
    {9129063800773608471ull, 932,
     "an earlier file of a reverted conversation taken for the revision file, whose header a cut rewrite tore",
     true},
    {10180936016823813914ull, 23057,
     "a page Codex lost behind a stopped restore, as long as the region the restore grew into, dropped with it"},
    {778, 31,
     "every thread in one batch, a reverted conversation's two patched files: the earlier file's patch reopening the "
     "revision file by the thread and refusing it as in use",
     true, true},
    {778, 35,
     "a second revert to a turn of the first file while a switch is pending: the dropped revision looked up by the "
     "thread's row, and Codex's newest file named as another program's",
     true, true},
    {7086559030269602423ull, 3096,
     "a second revert drawn over a first file a power loss left without a whole turn line", true, true},
    {8021671060435934548ull, 450,
     "a dropped revision's row and progress over a page Codex lost left at the relay header's offsets after the way "
     "out of a lost store",
     true, true},
    {14592771605452012488ull, 12, "a conversation reverted to before its first turn: its first file left behind", true,
     true, true},
    {7744003491192197445ull, 61,
     "Codex set the row of a conversation reverted to before its first turn from the first file a relay write left "
     "behind: the conversation stranded under the own provider",
     true, true, true},
    {16857464686111017921ull, 84,
     "Codex set that row from the first file while a relay write was pending: the roll back took the row's provider "
     "for the revision's state and left its turns twice",
     true, true, true},
    {9711247879466638291ull, 1, "a second file of a conversation's name in a day folder left at the own provider", true,
     true, true},
    {15970453228024802048ull, 1807,
     "Codex set a reverted conversation's row from its first file while a roll back's rewrite of the revision was "
     "cut before its length: the revision's rows, still at the relay header's offsets, taken for the own provider's",
     true, true, true},
    {15970453228024802048ull, 940,
     "Codex set that row from the first file behind a relay write cut inside its rewrites, then a roll back stopped "
     "twice",
     true, true, true},
    {11613430230835411747ull, 3073,
     "Codex set a reverted conversation's row from its first file, which a stopped way back had rewritten: the "
     "revision, never rewritten, taken for one a roll back restored and its store for a lost one",
     true, true, true},
    {7090105586145777072ull, 769, "the same after a power loss inside the way back's rewrite and a copy put back", true,
     true, true},
    {8863674329588749651ull, 170,
     "a conversation's files checked again inside the roll back's open transaction, told by a sibling whose rows it "
     "had just restored",
     true, true, true},
    {13176168659614817911ull, 1094,
     "a revision begun with no turn, whose first file was patched in place: nothing but the projection's progress "
     "told that the relay write never committed, and the row Codex set said it had",
     true, true, true},
    {18434152697901829659ull, 1575,
     "a turn Codex appended under a deleted conversation's row id taken for the template's, so another program's cut "
     "fell on Codex's own append",
     true, true, true},
    {15382368686237719746ull, 4,
     "a fork Codex made, while a relay write was pending, of a conversation that write had not rewritten yet: the "
     "roll back moved the fork's offset back by a growth its base never had",
     true, true, true, true},
    {15382368686237719746ull, 5,
     "the same for a conversation started after the last switch, through a way back stopped inside its rewrites", true,
     true, true, true},
    {14102115740827401180ull, 18,
     "a fork Codex made while a roll back had restored its base and not yet its rows, counted in the migrated form: "
     "the next roll back, finding the base restored, left the offset off its line",
     true, true, true, true, true},
    {14102115740827401180ull, 51, "the same through a way back and a relay write that follow it", true, true, true, true,
     true},
    {12000400754940728304ull, 953,
     "a fork Codex made under the relay while a recovery took back the conversations started meanwhile, before "
     "config.toml named the own provider again: it stayed under the relay",
     true, true, true, true, true},
    {14753270585410577194ull, 954,
     "the same fork recorded once that recovery had put config.toml back and stopped: the next recovery took the "
     "new provider from config.toml, which named the old one, and left the fork under the relay",
     true, true, true, true, true},
    {16749684132535720464ull, 502,
     "a fork Codex made while a roll back put back the turn a power loss had taken in front of the one Codex "
     "appended since, counted from that turn's row before the restore moved it: it stayed inside the turn put back",
     true, true, true, true, true},
    {8357863255750489532ull, 696,
     "a fork Codex made from its rows of a conversation a killed restore had torn, its header in the restored form and "
     "its tail in the other: the next roll back took the offset for one in the restored form and left it",
     true, true, true, true, true},
    {17368480663203489421ull, 297,
     "a fork Codex made under the relay of a turn it appended behind the zeros a power loss left in a grown restore: "
     "the roll back that took the fork back moved its offset by the header's growth, which the zeros had taken",
     true, true, true, true, true},
    {359323598851944156ull, 3522,
     "the same zeros told apart from a turn of Codex's own whose page a power loss lost, which the restore keeps, and "
     "a restored form whose end a power loss cut from one a kill tore between two forms",
     true, true, true, true, true},
    {9286592876811345632ull, 40,
     "a backup folder put back from before a roll back adopted a fork Codex made while the switch was pending: the "
     "recovery copied the next fork it adopted into that folder before it found the first one's backup missing, and "
     "refused with a bare system error",
     true, true, true, true, true},
    {9618182534919679498ull, 43,
     "a fork Codex made under a third provider at a turn it appended behind a grown rewrite a power loss cut at the "
     "file's old length: the roll back moved its offset by the header's growth, where the restore keeps the turn",
     true, true, true, true, true},
    {6910410063898361874ull, 318,
     "a fork Codex made at the end of a base's longer form, adopted by a roll back after a kill left the restored "
     "form with that form's last line feed behind it: the offset was taken for one ending a line of the restored form",
     true, true, true, true, true},
    {18168481115734059995ull, 1540,
     "a row Codex set from a header a kill tore inside its provider's name, which reads as neither provider: every "
     "recovery, and so the sign-out, refused it as one another program had changed",
     true, true, true, true, true},
    {8706147835181139153ull, 2385,
     "the same fork of a turn Codex glued onto a grown rewrite a kill cut before its last line feed: the roll back "
     "moved it by the header's growth, where the restore moves the turn by less",
     true, true, true, true, true},
    {1022735888862416807ull, 1471,
     "a fork of a turn Codex appended behind one whose page a power loss lost, behind the zeros of a grown rewrite "
     "the same power loss tore: the zeros ran on, were taken for Codex's alone, and the fork kept the rewrite's growth",
     true, true, true, true, true},
    {7371480913664524796ull, 1032,
     "the same zeros and lost page, the fork made while a later roll back was pending", true, true, true, true, true},
    {14449383187408761877ull, 1128,
     "a fork of a turn Codex appended behind a grown rewrite a power loss cut at the old length, the first of its "
     "turns there a lost page: no line start told where Codex's lines began, and the fork kept the rewrite's growth",
     true, true, true, true, true},
    {10527011583417663241ull, 2,
     "Codex read a conversation to its end to fork it while a stop had left its file grown and its rows in the old "
     "form: the roll back shrank the file and left that progress past its end",
     true, true, true, true, true},
    {42ull, 130,
     "Codex read a conversation to its end to fork it between its file's rewrite and the commit of its rows: the "
     "commit moved that progress, already counted in the new form, past the file's end",
     true, true, true, true, true},
};

class SwitchExplorerKnown : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SwitchExplorerKnown, ChainEndsWithEveryInvariant) {
  const KnownChain& known = kKnownChains[GetParam()];
  SCOPED_TRACE(std::string(known.fault) + ": " + testing::replay(known.seed, known.index));
  std::ostringstream story;
  run_chain(known.seed, known.index, story, known.reverts, known.users, known.shapes, known.later_forks,
            known.live_forks);
  if (HasFailure()) std::cout << story.str();
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchExplorerKnown, ::testing::Range<std::size_t>(0, std::size(kKnownChains)));

}  // namespace
}  // namespace oxtaven::switch_crash
