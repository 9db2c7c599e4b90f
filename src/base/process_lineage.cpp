// Descendants of a child by their parent links, and the keeper of orphans.
#include "base/process_lineage.h"

#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "base/process.h"
#include "platform/process_tree.h"

namespace oxtaven::process::detail {

namespace {

struct Registry {
  std::mutex spawn;  // held across a spawn and its registration, and by the keeper while it reaps
  std::mutex mutex;  // guards the members below
  std::multimap<pid_t, std::weak_ptr<Lineage>> children;
  // Set once this program keeps orphans: what children already reaped left running.
  std::shared_ptr<Lineage> orphans;
  AdoptedAtChildStop at_child_stop = AdoptedAtChildStop::EndedWithIt;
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

std::vector<pid_t> owned_children() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<pid_t> pids;
  for (const auto& entry : r.children) pids.push_back(entry.first);
  return pids;
}

bool keeps_orphans() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.orphans != nullptr;
}

AdoptedAtChildStop adopted_at_child_stop() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.at_child_stop;
}

#ifdef OXTAVEN_TEST_HOOKS
// Test builds: a process whose environment holds this variable's value as one whole entry is
// taken for another user's, which refuses every signal. The tests run as root, which may signal
// anything.
bool refused_for_tests(pid_t pid) {
  const char* entry = std::getenv("OXTAVEN_TEST_UNSIGNALLABLE");
  if (entry == nullptr || *entry == '\0') return false;
  OwnedFd fd(::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  std::string environ(1, '\0');
  char buf[4096];
  for (ssize_t n; environ.size() < (1u << 20) && (n = ::read(fd.get(), buf, sizeof buf)) > 0;)
    environ.append(buf, static_cast<std::size_t>(n));
  return environ.find('\0' + std::string(entry) + '\0') != std::string::npos;
}
#endif

enum class Signalled {
  Gone,     // the process that started then is no longer there
  Sent,     // sent, or a zombie that needs none
  Refused,  // the process may not be signalled by us (another user's, say)
};

// Sends `signal` to `pid` only if it is still the process that started at `started`.
Signalled signal_if_same(pid_t pid, unsigned long long started, int signal) {
  OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto link = platform::process_link(pid);
  if (!link || link->started != started) return Signalled::Gone;
  if (link->zombie) return Signalled::Sent;
#ifdef OXTAVEN_TEST_HOOKS
  if (refused_for_tests(pid)) return Signalled::Refused;
#endif
  const long sent = pidfd ? ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) : ::kill(pid, signal);
  return sent != 0 && errno == EPERM ? Signalled::Refused : Signalled::Sent;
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

Lineage::Lineage(pid_t root, unsigned long long started) : root_(root) {
  known_[root] = started;
  if (const pid_t session = ::getsid(root); session > 0) sessions_.insert(session);
}

std::shared_ptr<Lineage> Lineage::adopted_by_this_program() {
  const pid_t self = ::getpid();
  auto lineage = std::make_shared<Lineage>(self, start_time_of(self));
  lineage->whole_program_ = true;
  return lineage;
}

void Lineage::refresh() {
  auto links = platform::process_links();
  if (!links) return;
  look(*links);
}

void Lineage::settle_for_stop() {
  bool settled = false;
  {
    std::lock_guard lock(mutex_);
    settled = std::exchange(settled_, true);
  }
  if (settled || root_ == 0 || whole_program_ ||
      adopted_at_child_stop() != AdoptedAtChildStop::KeptInOwnSessions) {
    refresh();
    return;
  }
  auto links = platform::process_links();
  // Unread, the look falls to the next call, which then settles.
  if (!links) {
    std::lock_guard lock(mutex_);
    settled_ = false;
    return;
  }
  unsigned long long root_started = 0;
  {
    std::lock_guard lock(mutex_);
    root_started = known_[root_];
  }
  // What the child still runs is found afresh from the child alone: a descendant an earlier look
  // saw, and that has been handed over since, no longer tells anything about the child.
  Lineage running(root_, root_started);
  running.look(*links);
  std::unordered_map<pid_t, const platform::ProcessLink*> by_pid;
  for (const auto& link : *links) by_pid[link.pid] = &link;
  {
    std::lock_guard lock(mutex_);
    sessions_ = running.sessions_;
    std::erase_if(known_, [&](const auto& entry) {
      const auto& [pid, started] = entry;
      if (pid == root_) return false;
      if (auto r = running.known_.find(pid); r != running.known_.end() && r->second == started) return false;
      auto seen = by_pid.find(pid);
      // Ended, or its id taken by another: the stop passes over it anyway.
      if (seen == by_pid.end() || seen->second->started != started) return false;
      return !sessions_.contains(seen->second->session);
    });
  }
  look(*links);
}

void Lineage::look(const std::vector<platform::ProcessLink>& links) {
  std::unordered_map<pid_t, const platform::ProcessLink*> by_pid;
  for (const auto& link : links) by_pid[link.pid] = &link;
  std::unordered_map<pid_t, bool> decided;
  // Children owned by handles stand between this program and what they started.
  if (whole_program_)
    for (pid_t pid : owned_children()) decided[pid] = false;
  std::lock_guard lock(mutex_);
  // What may not be signalled is given up once, and with it what runs below it.
  for (const auto& [pid, started] : refused_)
    if (auto seen = by_pid.find(pid); seen != by_pid.end() && seen->second->started == started) decided[pid] = false;
  // A member is known when its id and start time match; a process whose parent is a member
  // (and started after it, as any child does) joins, and so on down the chain.
  auto member = [&](pid_t pid) {
    auto it = known_.find(pid);
    auto seen = by_pid.find(pid);
    return it != known_.end() && seen != by_pid.end() && seen->second->started == it->second;
  };
  std::vector<const platform::ProcessLink*> chain;
  for (const auto& link : links) {
    chain.clear();
    const platform::ProcessLink* at = &link;
    bool joins = false;
    // Walks up without recursion; the table is a snapshot, so a cycle can only come from ids
    // reused while it was read, and the step bound ends it.
    for (std::size_t steps = 0; at != nullptr && steps < by_pid.size(); ++steps) {
      if (auto d = decided.find(at->pid); d != decided.end()) {
        joins = d->second;
        break;
      }
      if (member(at->pid)) {
        joins = true;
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
  for (const auto& link : links)
    if (member(link.pid)) sessions_.insert(link.session);
}

void Lineage::give_up(pid_t pid, unsigned long long started) {
  {
    std::lock_guard lock(mutex_);
    known_.erase(pid);
    if (!refused_.emplace(pid, started).second) return;
  }
  log::warn("a stop left process " + std::to_string(pid) + " running: it may not be signalled (" +
            os_error_text(EPERM) + ")");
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
    const Signalled signalled = signal_if_same(pid, started, SIGKILL);
    if (signalled == Signalled::Refused) {
      give_up(pid, started);
      continue;
    }
    if (signalled == Signalled::Gone) {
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
  const bool claims = root_ != 0 && !whole_program_ && keeps_orphans();
  for (int round = 0; round < 50; ++round) {
    std::map<pid_t, unsigned long long> known;
    {
      std::lock_guard lock(mutex_);
      known = known_;
    }
    for (const auto& [pid, started] : known)
      if (pid != root_ && signal_if_same(pid, started, SIGSTOP) == Signalled::Refused) give_up(pid, started);
    auto links = platform::process_links();
    if (!links) return;
    if (claims) claim_adopted(*links);
    look(*links);
    std::lock_guard lock(mutex_);
    if (std::ranges::includes(known, known_)) return;
  }
}

void Lineage::claim_adopted(const std::vector<platform::ProcessLink>& links) {
  const pid_t self = ::getpid();
  unsigned long long root_started = 0;
  {
    std::lock_guard lock(mutex_);
    root_started = known_[root_];
  }
  // What the keeper or another running child already knows is theirs.
  std::vector<std::shared_ptr<Lineage>> others;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.orphans) others.push_back(r.orphans);
    for (auto& [pid, weak] : r.children)
      if (auto other = weak.lock(); other && other.get() != this) others.push_back(std::move(other));
  }
  std::map<pid_t, unsigned long long> taken;
  for (auto& other : others) {
    std::lock_guard lock(other->mutex_);
    for (const auto& [pid, started] : other->known_) taken.emplace(pid, started);
  }
  const auto owned = owned_children();
  const bool own_sessions_stay = adopted_at_child_stop() == AdoptedAtChildStop::KeptInOwnSessions;
  std::lock_guard lock(mutex_);
  for (const auto& link : links) {
    if (link.parent != self || link.zombie || link.started < root_started) continue;
    if (std::find(owned.begin(), owned.end(), link.pid) != owned.end()) continue;
    if (auto t = taken.find(link.pid); t != taken.end() && t->second == link.started) continue;
    if (auto r = refused_.find(link.pid); r != refused_.end() && r->second == link.started) continue;
    // Left in a session that neither the root nor what it still ran as its stop began is in:
    // started there on purpose (a daemon, a server run with setsid, a tmux server, a job left in
    // the session of a command that has ended), to outlive the command that started it.
    if (own_sessions_stay && !sessions_.contains(link.session)) continue;
    known_.emplace(link.pid, link.started);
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

// The keeper's wake-up: SIGCHLD adds to it, from whichever thread the signal lands on.
std::atomic<int> child_signal_wake{-1};
struct sigaction previous_child_action{};

extern "C" void on_child_signal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (const int fd = child_signal_wake.load(); fd >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  errno = saved;
  // Whoever handled SIGCHLD before still hears of it.
  if ((previous_child_action.sa_flags & SA_SIGINFO) != 0) {
    if (previous_child_action.sa_sigaction != nullptr) previous_child_action.sa_sigaction(signal, info, context);
  } else if (previous_child_action.sa_handler != SIG_DFL && previous_child_action.sa_handler != SIG_IGN) {
    previous_child_action.sa_handler(signal);
  }
}

// Reaps `pid`, a child of this program, when it has ended and no handle owns it. Under the spawn
// lock, so that a child whose spawn is not registered yet is never taken for an adopted one. The
// id of a zombie child stays ours until it is reaped, so it names the same process throughout.
void reap_unowned(pid_t pid) {
  auto spawning = detail::spawn_lock();
  if (detail::owned_by_a_handle(pid)) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
  }
}

// Reaps every ended child of this program that no handle owns: each one it adopted, whether any
// lineage ever saw it or not. The system names one ended child at a time; when that one is a
// handle's (not reaped by its owner yet), the others are found in the process table instead.
void reap_adopted() {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (info.si_pid == 0) return;
    if (detail::owned_by_a_handle(info.si_pid)) break;
    reap_unowned(info.si_pid);
  }
  auto links = platform::process_links();
  if (!links) return;
  const pid_t self = ::getpid();
  for (const auto& link : *links)
    if (link.parent == self && link.zombie) reap_unowned(link.pid);
}

// Sleeps until a child of this program ends (SIGCHLD), then reaps every ended child no handle
// owns and forgets the known orphans that have ended. It never looks on a timer: an idle program,
// or one whose children run on undisturbed, is never woken by it, and what one wake costs does
// not grow with what it reaped before.
void keep_orphans(int wake, std::shared_ptr<detail::Lineage> orphans) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
  for (;;) {
    reap_adopted();
    (void)orphans->reap_ended();
    pollfd fd{wake, POLLIN, 0};
    while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
  }
}

}  // namespace

bool keep_orphans_of_children(AdoptedAtChildStop at_child_stop) {
  static const bool kept = [at_child_stop] {
    auto& r = detail::registry();
    {
      // The stops keep to it even where orphans escape to init.
      std::lock_guard lock(r.mutex);
      r.at_child_stop = at_child_stop;
    }
    if (!platform::become_orphan_keeper()) return false;
    // Without the keeper's thread, orphans are still ended by the stops and reaped there.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return true;
    auto orphans = std::make_shared<detail::Lineage>();
    {
      std::lock_guard lock(r.mutex);
      r.orphans = orphans;
    }
    child_signal_wake.store(wake);
    struct sigaction action{};
    action.sa_sigaction = on_child_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGCHLD, &action, &previous_child_action);
    // Threads started from here on leave SIGCHLD to the keeper's, so it rarely interrupts them.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child, nullptr);
    try {
      std::thread keeper(keep_orphans, wake, orphans);
      ::pthread_setname_np(keeper.native_handle(), "orphan-keeper");
      keeper.detach();
    } catch (...) {
      ::pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
    }
    return true;
  }();
  return kept;
}

void end_adopted() {
  if (!detail::keeps_orphans()) return;
  detail::Lineage::adopted_by_this_program()->end_descendants();
}

}  // namespace oxtaven::process
