// Descendants of a child by their parent links, and the keeper of orphans.
#include "base/process_lineage.h"

#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/process.h"
#include "platform/process_tree.h"

namespace oxtaven::process::detail {

namespace {

struct Registry {
  std::mutex spawn;  // held across a spawn and its registration, and by the keeper while it reaps
  std::mutex mutex;  // guards the members below
  std::multimap<pid_t, std::weak_ptr<Lineage>> children;
  // Set once this program keeps orphans: what children already reaped left running, and the
  // descriptor that wakes the keeper when a child starts.
  std::shared_ptr<Lineage> orphans;
  int wake = -1;
};

// Never destroyed: the keeper's thread may use it until the program ends.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

bool owned_by_a_handle(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.children.contains(pid);
}

// Sends `signal` to `pid` only if it is still the process that started at `started`; gives
// whether that process is still there (as a zombie too).
bool signal_if_same(pid_t pid, unsigned long long started, int signal) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto link = platform::process_link(pid);
  if (!link || link->started != started) {
    if (pidfd >= 0) ::close(pidfd);
    return false;
  }
  if (!link->zombie) {
    if (pidfd >= 0) {
      ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    } else {
      ::kill(pid, signal);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

// Reaps the process `pid` that started at `started` when it is an ended orphan this program
// adopted and no handle of ours owns. Pinned by a pidfd, so that a later process which reused the
// id (another owner's child, say) is never reaped in its place.
void reap_if_adopted(pid_t pid, unsigned long long started) {
  OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return;
  auto link = platform::process_link(pid);
  if (!link || link->started != started || !link->zombie || link->parent != ::getpid()) return;
  std::lock_guard spawn(registry().spawn);
  if (owned_by_a_handle(pid)) return;
  siginfo_t info{};
  // P_PIDFD: waits for the process the descriptor pins, whatever its id names by now.
  while (::waitid(static_cast<idtype_t>(3), static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG) < 0 &&
         errno == EINTR) {
  }
}

}  // namespace

unsigned long long start_time_of(pid_t pid) {
  auto link = platform::process_link(pid);
  return link ? link->started : 0;
}

Lineage::Lineage(pid_t root, unsigned long long started) : root_(root) { known_[root] = started; }

void Lineage::refresh() {
  auto links = platform::process_links();
  if (!links) return;
  std::unordered_map<pid_t, const platform::ProcessLink*> by_pid;
  for (const auto& link : *links) by_pid[link.pid] = &link;
  std::lock_guard lock(mutex_);
  // A member is known when its id and start time match; a process whose parent is a member
  // (and started after it, as any child does) joins, and so on down the chain.
  auto member = [&](pid_t pid) {
    auto it = known_.find(pid);
    auto seen = by_pid.find(pid);
    return it != known_.end() && seen != by_pid.end() && seen->second->started == it->second;
  };
  std::unordered_map<pid_t, bool> decided;
  std::vector<const platform::ProcessLink*> chain;
  for (const auto& link : *links) {
    chain.clear();
    const platform::ProcessLink* at = &link;
    bool joins = false;
    // Walks up without recursion; the table is a snapshot, so a cycle can only come from ids
    // reused while it was read, and the step bound ends it.
    for (std::size_t steps = 0; at != nullptr && steps < by_pid.size(); ++steps) {
      if (member(at->pid)) {
        joins = true;
        break;
      }
      if (auto d = decided.find(at->pid); d != decided.end()) {
        joins = d->second;
        break;
      }
      chain.push_back(at);
      auto parent = by_pid.find(at->parent);
      if (at->parent <= 1 || parent == by_pid.end() || parent->second->started > at->started) break;
      at = parent->second;
    }
    for (const auto* p : chain) {
      decided[p->pid] = joins;
      if (joins && !p->zombie) known_[p->pid] = p->started;
    }
  }
}

bool Lineage::kill_descendants() {
  std::map<pid_t, unsigned long long> known;
  {
    std::lock_guard lock(mutex_);
    known = known_;
  }
  bool running = false;
  for (const auto& [pid, started] : known) {
    if (pid == root_) continue;
    if (!signal_if_same(pid, started, SIGKILL)) {
      std::lock_guard lock(mutex_);
      known_.erase(pid);
      continue;
    }
    auto link = platform::process_link(pid);
    if (link && link->started == started) {
      reap_if_adopted(pid, started);
      if (!link->zombie) running = true;
    }
  }
  return running;
}

void Lineage::end_descendants() {
  for (int pass = 0; pass < 200; ++pass) {
    freeze_descendants();
    if (!kill_descendants()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Lineage::freeze_descendants() {
  // A member killed while it starts a child would orphan that child unseen: its parent link then
  // leads to whoever adopts it, never to a member. A stopped process starts nothing, so members
  // are stopped and the table read again until a look finds no one new; the kill that follows
  // then reaches the whole tree.
  for (int look = 0; look < 50; ++look) {
    std::map<pid_t, unsigned long long> known;
    {
      std::lock_guard lock(mutex_);
      known = known_;
    }
    for (const auto& [pid, started] : known)
      if (pid != root_) signal_if_same(pid, started, SIGSTOP);
    refresh();
    std::lock_guard lock(mutex_);
    if (known_ == known) return;
  }
}

void Lineage::take_descendants_of(Lineage& other) {
  std::map<pid_t, unsigned long long> theirs;
  {
    std::lock_guard lock(other.mutex_);
    theirs = other.known_;
    theirs.erase(other.root_);
  }
  std::lock_guard lock(mutex_);
  known_.merge(theirs);
}

std::vector<pid_t> Lineage::reap_ended() {
  std::map<pid_t, unsigned long long> known;
  {
    std::lock_guard lock(mutex_);
    known = known_;
  }
  std::vector<pid_t> running;
  for (const auto& [pid, started] : known) {
    if (pid == root_) continue;
    auto link = platform::process_link(pid);
    if (link && link->started == started) {
      if (!link->zombie) {
        running.push_back(pid);
        continue;
      }
      // A zombie whose parent still runs is that parent's to reap; it stays known until then.
      if (link->parent != ::getpid()) continue;
      reap_if_adopted(pid, started);
    }
    std::lock_guard lock(mutex_);
    known_.erase(pid);
  }
  return running;
}

std::unique_lock<std::mutex> spawn_lock() { return std::unique_lock(registry().spawn); }

void register_child(pid_t pid, const std::shared_ptr<Lineage>& lineage) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.children.emplace(pid, lineage);
  if (r.wake >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(r.wake, &one, sizeof one);
  }
}

void unregister_child(pid_t pid) {
  Registry& r = registry();
  std::shared_ptr<Lineage> lineage;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.children.find(pid);
    if (it == r.children.end()) return;
    lineage = it->second.lock();
    r.children.erase(it);
    if (!r.orphans || !lineage) return;
  }
  r.orphans->take_descendants_of(*lineage);
}

}  // namespace oxtaven::process::detail

namespace oxtaven::process {

namespace {

// How often the lineages of running children are looked at again.
constexpr int kLookEveryMs = 250;
// At most this many orphans are waited for by descriptor; past it the keeper looks in steps.
constexpr std::size_t kMostWatched = 64;

// Waits until a child starts (the wake descriptor), one of `orphans` ends, or `timeout_ms` has
// passed (-1: no time limit).
void wait_for_change(int wake, const std::vector<pid_t>& orphans, int timeout_ms) {
  std::vector<pollfd> fds{{wake, POLLIN, 0}};
  std::vector<OwnedFd> pidfds;
  for (pid_t pid : orphans) {
    if (pidfds.size() == kMostWatched) {
      timeout_ms = kLookEveryMs;
      break;
    }
    OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) continue;
    fds.push_back({pidfd.get(), POLLIN, 0});
    pidfds.push_back(std::move(pidfd));
  }
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
  }
}

// While a child runs, its lineage is looked at again every quarter second, so an orphan handed
// to us is already known when the child is stopped, and known descendants that ended are reaped.
// Once no child runs, the keeper sleeps until one starts or an orphan it holds ends: an idle
// program is never woken by it. It reaps only zombies some lineage knows (by id and start time);
// any other process this program is the parent of belongs to other code (GLib reaps the helpers
// it starts itself) and is left alone.
void keep_orphans(int wake, std::shared_ptr<detail::Lineage> orphans) {
  for (;;) {
    std::vector<std::shared_ptr<detail::Lineage>> lineages;
    {
      auto& r = detail::registry();
      std::lock_guard lock(r.mutex);
      for (auto& [pid, weak] : r.children) {
        if (auto lineage = weak.lock()) lineages.push_back(std::move(lineage));
      }
    }
    for (auto& lineage : lineages) {
      lineage->refresh();
      (void)lineage->reap_ended();
    }
    orphans->refresh();
    const auto running = orphans->reap_ended();
    wait_for_change(wake, running, lineages.empty() ? -1 : kLookEveryMs);
  }
}

}  // namespace

bool keep_orphans_of_children() {
  static const bool kept = [] {
    if (!platform::become_orphan_keeper()) return false;
    // Without the keeper's thread, orphans are still ended by the stops and reaped there.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return true;
    auto orphans = std::make_shared<detail::Lineage>();
    auto& r = detail::registry();
    {
      std::lock_guard lock(r.mutex);
      r.orphans = orphans;
      r.wake = wake;
    }
    try {
      std::thread keeper(keep_orphans, wake, orphans);
      ::pthread_setname_np(keeper.native_handle(), "orphan-keeper");
      keeper.detach();
    } catch (...) {
      std::lock_guard lock(r.mutex);
      r.orphans.reset();
      r.wake = -1;
      ::close(wake);
    }
    return true;
  }();
  return kept;
}

}  // namespace oxtaven::process
