#pragma once
// A file that changes length moves every byte behind its header, and with them the place where
// each later file that continues it (a revision, or a fork under any provider) says its inherited
// history ends. The files of the threads a migration or its roll back moves carry that shift in
// their own header rewrite; every other file of the home that names such a base gets a header
// patch of its own that moves the offset alone and keeps its provider (KeptProvider), journaled
// like any other patch, so a stop anywhere is finished or undone with the rest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_writer_lock.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// By key (the id a file's rows go under): how many bytes the file is longer in its migrated form
// than in its original one. Keys with 0 may be left out.
using BaseShifts = std::unordered_map<std::string, std::int64_t>;

// Where each turn row's end went when the roll back restored a file that holds what Codex appended
// since (its restore record): by the end before. The restore puts those bytes where the file's
// lines and a stop left them (lost lines put back in front, the zeros of a grown rewrite whose
// pages were lost dropped), not where the header's change alone would. Codex counts a fork's
// offset from the rows, so a fork it made before the restore's rows committed ends where a row
// ended before; it moves as the row did, or stays where the row stayed.
using RowMoves = std::unordered_map<std::int64_t, std::int64_t>;
// Puts the moves of the base under a key in `out`, read when a file that continues it turns up: a
// record holds every row of its thread, so only one is read at a time.
using RowMovesOf = std::function<Status(std::string_view key, RowMoves& out)>;

// The moves of a restore record's rows. The end a row moved from is left out where another row
// ends now: an offset there may already count in the restored file.
RowMoves row_moves(const OffsetSnapshot& before, const OffsetSnapshot& after);

// The refusal for a file whose base offset cannot move in place: its new text is longer than the
// old one and its padding, and the header cannot grow without moving the file's own bytes:
// "会话历史链接无效，账号未切换：会话 <id> 的接续位置无法随其来源会话移动，请将 <file> 移到别处后重试".
std::string offset_outgrows_header(std::string_view thread_id, const std::filesystem::path& file);

// How far the base offset in `follower_header` moves when its base, the file the journal
// rewrites under `base_key`, goes from one of its forms to the other (`change`: the entry's shift,
// from the original form to the migrated one, or its negation): by `change` when the offset is
// counted in the form being left, else by nothing. An offset counts in the form it ends a line
// of, when that is one form only, else in the form the base's file is in now: Codex counts a new
// file's offset from its index, whose rows of the base a stopped or running switch or roll back
// may have left in the base's other form. Both forms are read from the base's backup where it
// reaches (a stop inside the base's rewrite leaves a file in neither form), from the file beyond
// that (a line feed right behind a form's end is none of Codex's lines). A file whose header names
// one form but that ends a line where the backup's lines end in the other form and not where they
// end in its own is one a kill tore on its way there: its rows and the bytes behind what was
// written count in the other form. An offset into the lines Codex glued onto a grown rewrite a
// stop cut short of its end moves as the restore moves those lines. An offset counted in
// the file's form behind the zeros a grown rewrite left where its pages were lost (between the
// backup's lines and what Codex appended) moves back by those zeros too, which the rewrite drops.
// A base that does not read, or a change that is neither, moves the offset as any other.
// `history`, an index with the thread-history database attached, tells by Codex's turn rows the
// rewrite's zeros from those of a turn of Codex's whose page was lost behind them.
std::int64_t offset_move(RolloutFolders& folders, const Pending& pending, std::string_view follower_header,
                         std::string_view base_key, std::int64_t change, const Database* history = nullptr);

// The shift of every file the journal rewrites, whatever form it is in now: offset_move tells
// which form each offset into it counts in.
BaseShifts shifts_of_rewrites(const Pending& pending);

// When follow_bases runs: before the bases change length (the migration or roll back plans its
// patches), or once they all have (its last batch has committed). Codex forks a conversation
// without taking its writer lock and counts the fork's offset from the index, so a fork it makes
// between a base's rewrite and the commit of that base's rows counts in the base's previous form;
// the pass after the last commit finds those.
enum class BaseChange { kComing, kDone };

// Adds to `pending` a patch for every file of every thread's history (its row's file and the
// files it chains to) that the journal does not list and whose base is in `shifts`: with
// `migrated_now` false the file is in its original form and the patch's update moves the offset
// by the base's shift (a migration); with it true the file is in its migrated form and the
// patch's original moves it back (a roll back). With kComing each such file whose offset
// offset_move moves gets one; with kDone each whose offset offset_move would leave where it is
// were the bases to change back (it counts in their previous form). Only a file that gets a patch
// is locked (its thread's writer lock, in the current batch) and read again under the lock, so a
// conversation Codex holds loaded holds the switch only when it must change. Returns whether any
// was added. With `moved_rows` (kDone only) a file whose offset is the end a row of its base had
// before a restore moves to where that row ends now, or stays where it stayed, whatever the
// base's shift says.
// Errors: offset_outgrows_header's text when the offset's new text does not fit in the old one's
// place (the header would change length); the readers' texts, naming the conversation and file.
Result<bool> follow_bases(RolloutFolders& folders, const Database& db, Pending& pending, WriterLocks& locks,
                          const BaseShifts& shifts, bool migrated_now, BaseChange change = BaseChange::kComing,
                          const RowMovesOf* moved_rows = nullptr);

}  // namespace oxtaven::thread_provider
