// Descendants of a child by their parent links, and the keeper of orphans.
#include "base/process_lineage.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Reaps `pid` when it is an ended orphan this program adopted and no handle of ours owns.
void reap_if_adopted(const platform::ProcessLink& link) {
  if (!link.zombie || link.parent != ::getpid()) return;
  std::lock_guard spawn(registry().spawn);
  if (owned_by_a_handle(link.pid)) return;
  int status = 0;
  while (::waitpid(link.pid, &status, WNOHANG) < 0 && errno == EINTR) {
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
      reap_if_adopted(*link);
      if (!link->zombie) running = true;
    }
  }
  return running;
}

void Lineage::end_descendants() {
  for (int pass = 0; pass < 200; ++pass) {
    refresh();
    if (!kill_descendants()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::unique_lock<std::mutex> spawn_lock() { return std::unique_lock(registry().spawn); }

void register_child(pid_t pid, const std::shared_ptr<Lineage>& lineage) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.children.emplace(pid, lineage);
}

void unregister_child(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.children.find(pid); it != r.children.end()) r.children.erase(it);
}

}  // namespace oxtaven::process::detail

namespace oxtaven::process {

namespace {

// Every quarter second: the lineages of the running children are looked at again, so an orphan
// handed to us is already known when its child is stopped; ended orphans are reaped. An orphan
// is told from a child that other code in this program started (a library's helper process) by
// its group: our children lead groups of their own and their descendants stay out of ours,
// while a library's child stays in this program's group and is left to its owner.
void keep_orphans() {
  for (;;) {
    std::vector<std::shared_ptr<detail::Lineage>> lineages;
    {
      auto& r = detail::registry();
      std::lock_guard lock(r.mutex);
      for (auto& [pid, weak] : r.children) {
        if (auto lineage = weak.lock()) lineages.push_back(std::move(lineage));
      }
    }
    for (auto& lineage : lineages) lineage->refresh();
    lineages.clear();
    if (auto links = platform::process_links()) {
      for (const auto& link : *links) {
        if (link.zombie && link.parent == ::getpid() && link.group != ::getpgrp()) detail::reap_if_adopted(link);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

bool keep_orphans_of_children() {
  static const bool kept = [] {
    if (!platform::become_orphan_keeper()) return false;
    try {
      std::thread(keep_orphans).detach();
    } catch (...) {
      // Without the thread, orphans are still ended by the stops and reaped there.
    }
    return true;
  }();
  return kept;
}

}  // namespace oxtaven::process
