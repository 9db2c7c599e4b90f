#include "base/tools.h"

#include "base/timings.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace oxtaven::tools {

namespace {

struct Entry {
  Tool tool;
  std::string_view name;
  std::string_view path;
};

// In the order of the enumeration, so that an entry's index is its tool's value.
constexpr std::array kEntries{
    Entry{Tool::Codesign, "codesign", "/usr/bin/codesign"},
    Entry{Tool::Curl, "curl", "/usr/bin/curl"},
    Entry{Tool::Defaults, "defaults", "/usr/bin/defaults"},
    Entry{Tool::Ditto, "ditto", "/usr/bin/ditto"},
    Entry{Tool::Hdiutil, "hdiutil", "/usr/bin/hdiutil"},
    Entry{Tool::Id, "id", "/usr/bin/id"},
    Entry{Tool::Kill, "kill", "/bin/kill"},
    Entry{Tool::Launchctl, "launchctl", "/bin/launchctl"},
    Entry{Tool::Lipo, "lipo", "/usr/bin/lipo"},
    Entry{Tool::Networksetup, "networksetup", "/usr/sbin/networksetup"},
    Entry{Tool::Open, "open", "/usr/bin/open"},
    Entry{Tool::Pgrep, "pgrep", "/usr/bin/pgrep"},
    Entry{Tool::PlistBuddy, "PlistBuddy", "/usr/libexec/PlistBuddy"},
    Entry{Tool::Ps, "ps", "/bin/ps"},
    Entry{Tool::Scutil, "scutil", "/usr/sbin/scutil"},
    Entry{Tool::Spctl, "spctl", "/usr/sbin/spctl"},
    Entry{Tool::SwVers, "sw_vers", "/usr/bin/sw_vers"},
    Entry{Tool::Tar, "tar", "/usr/bin/tar"},
};

constexpr bool entries_in_order() {
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (static_cast<std::size_t>(kEntries[i].tool) != i) return false;
  }
  return true;
}
static_assert(entries_in_order());

const Entry& entry(Tool tool) { return kEntries[static_cast<std::size_t>(tool)]; }

#ifdef OXTAVEN_TEST_HOOKS
struct Overrides {
  std::shared_mutex mutex;
  std::array<std::optional<std::filesystem::path>, kEntries.size()> paths;

  Overrides() {
    const char* env = std::getenv(kTestToolsVariable);
    if (env == nullptr) return;
    auto parsed = parse_overrides(env);
    if (!parsed) {
      // A test set this up wrongly; say so where its output will show it.
      std::fprintf(stderr, "%s ignored: %s\n", kTestToolsVariable, parsed.error().c_str());
      return;
    }
    for (auto& [tool, program] : *parsed) paths[static_cast<std::size_t>(tool)] = std::move(program);
  }
};

Overrides& overrides() {
  static Overrides instance;
  return instance;
}
#endif

}  // namespace

std::string_view default_path(Tool tool) { return entry(tool).path; }

std::string_view name(Tool tool) { return entry(tool).name; }

std::chrono::milliseconds deadline(Tool tool) {
  using std::chrono::seconds;
  std::chrono::milliseconds limit = seconds(10);
  switch (tool) {
    case Tool::Ditto:
    case Tool::Hdiutil:
    case Tool::Tar:
      limit = seconds(600);  // a whole app bundle copied, mounted or unpacked
      break;
    case Tool::Codesign:
    case Tool::Spctl:
    case Tool::Curl:
      limit = seconds(120);  // a deep check of a bundle; curl also carries its own --max-time
      break;
    case Tool::Networksetup:
    case Tool::Launchctl:
    case Tool::Open:
    case Tool::Lipo:
      limit = seconds(30);
      break;
    default:
      break;
  }
  apply_timing_override("tool_deadline_" + std::string(name(tool)), limit);
  return limit;
}

std::filesystem::path path(Tool tool) {
#ifdef OXTAVEN_TEST_HOOKS
  auto& o = overrides();
  std::shared_lock lock(o.mutex);
  if (const auto& p = o.paths[static_cast<std::size_t>(tool)]) return *p;
#endif
  return std::filesystem::path(entry(tool).path);
}

#ifdef OXTAVEN_TEST_HOOKS
ScopedOverride::ScopedOverride(Tool tool, std::filesystem::path program) : tool_(tool) {
  auto& o = overrides();
  std::unique_lock lock(o.mutex);
  auto& slot = o.paths[static_cast<std::size_t>(tool)];
  previous_ = std::move(slot);
  slot = std::move(program);
}

ScopedOverride::~ScopedOverride() {
  auto& o = overrides();
  std::unique_lock lock(o.mutex);
  o.paths[static_cast<std::size_t>(tool_)] = std::move(previous_);
}

std::string overrides_text() {
  auto& o = overrides();
  std::shared_lock lock(o.mutex);
  std::string out;
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (!o.paths[i]) continue;
    if (!out.empty()) out += ';';
    out += kEntries[i].name;
    out += '=';
    out += o.paths[i]->string();
  }
  return out;
}

Result<std::vector<std::pair<Tool, std::filesystem::path>>> parse_overrides(std::string_view text) {
  std::vector<std::pair<Tool, std::filesystem::path>> out;
  while (!text.empty()) {
    auto end = text.find(';');
    std::string_view item = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return fail("tool override without '=': " + std::string(item));
    std::string_view tool_name = item.substr(0, eq);
    std::filesystem::path program(item.substr(eq + 1));
    const Entry* found = nullptr;
    for (const auto& e : kEntries) {
      if (e.name == tool_name) found = &e;
    }
    if (found == nullptr) return fail("unknown tool in override: " + std::string(tool_name));
    if (!program.is_absolute()) return fail("tool override path is not absolute: " + std::string(item));
    out.emplace_back(found->tool, std::move(program));
  }
  return out;
}
#endif

}  // namespace oxtaven::tools
