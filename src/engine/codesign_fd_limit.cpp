// The open-file soft limit raised before Gatekeeper's assessment.
#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "base/descriptor_limit.h"
#include "base/log.h"
#include "base/os_error.h"
#include "engine/codesign.h"

namespace oxtaven::codex_mac_engine::codesign {

std::optional<rlim_t> wanted_soft_limit(rlim_t soft, rlim_t hard) {
  // RLIM_INFINITY is the largest rlim_t, so an unlimited hard limit never lowers the target.
  rlim_t target = hard < kWantedOpenFileLimit ? hard : kWantedOpenFileLimit;
  if (soft >= target) return std::nullopt;
  return target;
}

void raise_open_file_limit() {
  struct rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) {
    log::warn("could not raise process file descriptor soft limit: " + os_error_text(errno));
    return;
  }
  if (!wanted_soft_limit(limits.rlim_cur, limits.rlim_max)) {
    log::debug("process file descriptor soft limit already sufficient for Gatekeeper");
    return;
  }
  // Where the system refuses 32768 (above kern.maxfilesperproc), the portable limit is taken.
  auto raised = descriptor_limit::raise_soft_limit(kWantedOpenFileLimit);
  if (!raised) {
    log::warn("could not raise process file descriptor soft limit: " + raised.error());
    return;
  }
  log::info("raised process file descriptor soft limit for Gatekeeper previous=" + std::to_string(raised->previous) +
            " current=" + std::to_string(raised->current));
}

}  // namespace oxtaven::codex_mac_engine::codesign
