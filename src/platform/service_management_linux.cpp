#include "platform/service_management.h"

namespace oxtaven::platform {

// Linux has no per-bundle agent registration; callers use their launch agent instead.
ServiceManagement* system_service_management() { return nullptr; }

}  // namespace oxtaven::platform
