#pragma once
// The system's registration of login agents that an application bundle carries (the helper
// daemon is one). Where the system has no such API the program falls back to a user launch
// agent of its own.
#include <memory>
#include <string_view>

namespace oxtaven::platform {

// Service status values as the system's service-management API reports them.
enum ServiceStatus : int {
  kServiceNotRegistered = 0,
  kServiceEnabled = 1,
  kServiceRequiresApproval = 2,  // the user must allow the background item first
  kServiceNotFound = 3,
};

// One agent service of the running bundle. The calls answer only yes or no: the system's error
// objects carry nothing the callers use.
class AgentService {
 public:
  virtual ~AgentService() = default;
  virtual int status() = 0;
  virtual bool register_service() = 0;
  virtual bool unregister_service() = 0;
};

class ServiceManagement {
 public:
  virtual ~ServiceManagement() = default;
  // The agent service for a launchd property list of the bundle; null when the system has none.
  virtual std::unique_ptr<AgentService> agent_service(std::string_view plist_name) = 0;
};

// The system's service-management API, or null where the system lacks it (always on Linux, so
// the launch-agent path runs there). The object lives as long as the process.
ServiceManagement* system_service_management();

}  // namespace oxtaven::platform
