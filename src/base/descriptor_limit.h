#pragma once
// The process's open-file soft limit. A macOS app starts with a soft limit of 256; the hard
// limit is usually unlimited, yet setrlimit refuses (EINVAL) a soft limit above
// kern.maxfilesperproc, which many Macs set to 10240. Raising therefore falls back to the
// portable choice, the smaller of OPEN_MAX and the hard limit, when a higher value is refused.
#include <sys/resource.h>

#include <cstddef>

#include "base/error.h"

namespace oxtaven::descriptor_limit {

// macOS's OPEN_MAX: the highest soft limit every Mac accepts.
inline constexpr rlim_t kPortableMax = 10240;

struct Raised {
  rlim_t previous = 0;
  rlim_t current = 0;
};

// Raises the soft limit to `wanted` (never above the hard limit; RLIM_INFINITY asks for the hard
// limit itself), falling back to min(kPortableMax, hard) when the system refuses that value. A
// soft limit already at or above the target is left alone. Errors: the system's text when the
// limits cannot be read, or when the fallback is refused too.
Result<Raised> raise_soft_limit(rlim_t wanted);

// How many descriptors the process has open now (counted from its descriptor folder), or an
// error text of the system.
Result<std::size_t> open_count();

}  // namespace oxtaven::descriptor_limit
