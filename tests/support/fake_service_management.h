#pragma once
// A scripted service-management API for the helper registration's tests: the statuses the
// service reports in turn, the answers of register and unregister, and a record of every call.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/service_management.h"

namespace oxtaven::testing {

class FakeServiceManagement final : public platform::ServiceManagement {
 public:
  bool has_service = true;
  // Statuses answered in turn; the last one repeats.
  std::deque<int> statuses{platform::kServiceNotRegistered};
  bool register_ok = true;
  bool unregister_ok = true;
  // "service:<plist name>", "status", "register", "unregister".
  std::vector<std::string> calls;

  std::unique_ptr<platform::AgentService> agent_service(std::string_view plist_name) override {
    calls.push_back("service:" + std::string(plist_name));
    if (!has_service) return nullptr;
    return std::make_unique<Service>(*this);
  }

 private:
  class Service final : public platform::AgentService {
   public:
    explicit Service(FakeServiceManagement& owner) : owner_(owner) {}
    int status() override {
      owner_.calls.push_back("status");
      int s = owner_.statuses.front();
      if (owner_.statuses.size() > 1) owner_.statuses.pop_front();
      return s;
    }
    bool register_service() override {
      owner_.calls.push_back("register");
      return owner_.register_ok;
    }
    bool unregister_service() override {
      owner_.calls.push_back("unregister");
      return owner_.unregister_ok;
    }

   private:
    FakeServiceManagement& owner_;
  };
};

}  // namespace oxtaven::testing
