#pragma once
// What one child started, however deep and in whatever session or group, and the children this
// program owns, so that a stop ends every descendant and never a process that is not one.
//
// A descendant is known by its id and its start time together: once it has ended, a later process
// that reuses its id is a stranger. Descendants are found through their parent links while those
// still lead to the child; once an orphan has been handed elsewhere (to this program, when it
// keeps orphans, or to init) it stays known only if it was seen before, which is why a running
// child's lineage is looked at again and again while it runs.
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/process_tree.h"

namespace oxtaven::process::detail {

class Lineage {
 public:
  // With no root: the orphans of children already reaped, which the keeper of orphans holds.
  Lineage() = default;
  Lineage(pid_t root, unsigned long long started);
  // Rooted at this program itself: what it adopted, at any depth. A child a handle owns is never
  // a member, nor anything below it: its handle's stop is what ends those.
  static std::shared_ptr<Lineage> adopted_by_this_program();

  // Adds every running process whose parent links now lead to a known member.
  void refresh();
  // Called as a stop of the child begins, in place of refresh(). In a program that keeps what its
  // children left in sessions of their own, the child's sessions become those it and what it still
  // runs (by parent links, now) are in, and the known descendants it no longer runs that are in
  // none of them are forgotten: they were left in a session of their own, and run on. What earlier
  // looks saw then decides nothing, so a stop keeps the same processes however often they looked.
  // Only the first call of a stop settles: the child may notice the stop once it has begun (its
  // pipes closing, a signal) and hand over what it ran, so later calls only look again.
  void settle_for_stop();
  // Sends SIGKILL to every known descendant (the root excluded) still running, each pinned first
  // so that a stranger which reused its id is never hit; reaps those this program adopted.
  // Gives whether any of them still runs.
  bool kill_descendants();
  // Kills the descendants pass after pass until none is left, for at most about two seconds; each
  // pass first stops every one it knows (SIGSTOP) and looks again, so none can start another
  // unseen between the last look and the kill.
  void end_descendants();
  // Stops every known descendant and adds what they started, until a look finds no one new. In a
  // program that keeps orphans, the root's descendants also take in first the orphans it handed
  // to this program unseen (see claim_adopted).
  void freeze_descendants();
  // Adds the descendants `other` knows (its root excluded).
  void take_descendants_of(Lineage& other);
  // Forgets the descendants that have ended and reaps those this program adopted: only those, as
  // a zombie this program's lineages never knew is another owner's to reap (a library's child).
  // Gives the ids of the descendants still running.
  std::vector<pid_t> reap_ended();

 private:
  // Adds, from one reading of the process table, every process whose parent links lead to a
  // known member.
  void look(const std::vector<platform::ProcessLink>& links);
  // Takes in the children this program adopted that no lineage knows and that started after the
  // root: once an orphan has been handed over its parent link no longer tells whose it was, and
  // these are the ones that can only have come from the root or from a child running beside it.
  // In a program that keeps what its children left in sessions of their own, only those in a
  // session of the root's or of what it still ran as its stop began are taken.
  void claim_adopted(const std::vector<platform::ProcessLink>& links);
  // Forgets a descendant that may not be signalled (another user's, say), with what runs below
  // it, and says so in the log: one look, never a pass after pass that cannot end it.
  void give_up(pid_t pid, unsigned long long started);

  std::mutex mutex_;
  pid_t root_ = 0;
  bool whole_program_ = false;  // rooted at this program: children owned by handles stay out
  std::map<pid_t, unsigned long long> known_;  // the root included
  std::map<pid_t, unsigned long long> refused_;  // descendants given up: they may not be signalled
  // The sessions the root and its descendants were seen in; from a stop's start, those it and
  // what it still runs are in (see settle_for_stop).
  std::set<pid_t> sessions_;
  bool settled_ = false;  // a stop has begun: its sessions are fixed
};

// The start time of a running (or not yet reaped) process; 0 when it cannot be read.
unsigned long long start_time_of(pid_t pid);

// The registry of children whose handles own them, which the keeper of orphans must never reap.
// In a program that keeps orphans, every other child is one it adopted.
// spawn_lock() is held across a spawn and its registration, so that a child which ends at once is
// never taken for an orphan.
std::unique_lock<std::mutex> spawn_lock();
void register_child(pid_t pid, const std::shared_ptr<Lineage>& lineage);  // under spawn_lock()
// The child has been reaped: what it started and left running stays known to the keeper of
// orphans, when there is one, until it ends.
void unregister_child(pid_t pid);

}  // namespace oxtaven::process::detail
