// Exit statuses in the form user-facing messages embed.
#include <sys/wait.h>

#include <csignal>

#include "base/process.h"

namespace oxtaven::process {

namespace {

// " (SIGKILL)" for the signals with a well-known name, empty for the others.
std::string_view signal_suffix(int sig) {
  switch (sig) {
    case SIGHUP: return " (SIGHUP)";
    case SIGINT: return " (SIGINT)";
    case SIGQUIT: return " (SIGQUIT)";
    case SIGILL: return " (SIGILL)";
    case SIGTRAP: return " (SIGTRAP)";
    case SIGABRT: return " (SIGABRT)";
    case SIGBUS: return " (SIGBUS)";
    case SIGFPE: return " (SIGFPE)";
    case SIGKILL: return " (SIGKILL)";
    case SIGUSR1: return " (SIGUSR1)";
    case SIGSEGV: return " (SIGSEGV)";
    case SIGUSR2: return " (SIGUSR2)";
    case SIGPIPE: return " (SIGPIPE)";
    case SIGALRM: return " (SIGALRM)";
    case SIGTERM: return " (SIGTERM)";
    case SIGCHLD: return " (SIGCHLD)";
    case SIGCONT: return " (SIGCONT)";
    case SIGSTOP: return " (SIGSTOP)";
    case SIGTSTP: return " (SIGTSTP)";
    case SIGTTIN: return " (SIGTTIN)";
    case SIGTTOU: return " (SIGTTOU)";
    case SIGURG: return " (SIGURG)";
    case SIGXCPU: return " (SIGXCPU)";
    case SIGXFSZ: return " (SIGXFSZ)";
    case SIGVTALRM: return " (SIGVTALRM)";
    case SIGPROF: return " (SIGPROF)";
    case SIGWINCH: return " (SIGWINCH)";
    case SIGIO: return " (SIGIO)";
    case SIGSYS: return " (SIGSYS)";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return " (SIGSTKFLT)";
#endif
#ifdef SIGPWR
    case SIGPWR: return " (SIGPWR)";
#endif
#ifdef SIGEMT
    case SIGEMT: return " (SIGEMT)";
#endif
#if defined(SIGINFO) && (!defined(SIGPWR) || SIGINFO != SIGPWR)
    case SIGINFO: return " (SIGINFO)";
#endif
    default: return "";
  }
}

std::string hex(int value) {
  static constexpr char digits[] = "0123456789abcdef";
  auto v = static_cast<unsigned>(value);
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 0xf]);
    v >>= 4;
  } while (v != 0);
  return "0x" + out;
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw_) && WEXITSTATUS(raw_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw_)) return WEXITSTATUS(raw_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw_)) return WTERMSIG(raw_);
  return std::nullopt;
}

bool ExitStatus::core_dumped() const { return WIFSIGNALED(raw_) && WCOREDUMP(raw_); }

std::string ExitStatus::display() const {
  if (auto c = code()) return "exit status: " + std::to_string(*c);
  if (auto s = signal()) {
    std::string out = "signal: " + std::to_string(*s) + std::string(signal_suffix(*s));
    if (core_dumped()) out += " (core dumped)";
    return out;
  }
  if (WIFSTOPPED(raw_)) {
    int s = WSTOPSIG(raw_);
    return "stopped (not terminated) by signal: " + std::to_string(s) + std::string(signal_suffix(s));
  }
  if (WIFCONTINUED(raw_)) return "continued (WIFCONTINUED)";
  return "unrecognised wait status: " + std::to_string(raw_) + " " + hex(raw_);
}

}  // namespace oxtaven::process
