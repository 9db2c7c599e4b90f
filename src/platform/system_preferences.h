#pragma once
// A read-only snapshot of the system configuration preferences (the store that holds every
// network service's settings), as a property-list tree.
//
// On Linux there is no such store: the snapshot is read from a preferences file in the macOS
// property-list format. A missing file reads as empty preferences, as a Mac without network
// services would.
#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string_view>

namespace oxtaven::platform {

class SystemPreferences {
 public:
  // Takes a snapshot on behalf of `caller`. Nothing when the preferences cannot be read.
  static std::optional<SystemPreferences> open(std::string_view caller);

  // The top-level value `key`, owned by the snapshot; nullptr when absent.
  plist_t value(const char* key) const;

 private:
  struct Free {
    void operator()(plist_t p) const { plist_free(p); }
  };
  explicit SystemPreferences(plist_t root) : root_(root) {}
  std::unique_ptr<void, Free> root_;
};

#ifdef OXTAVEN_TEST_HOOKS
// The preferences file to read in place of the system's, also in copies of this program that a
// test starts (they inherit the variable).
inline constexpr const char* kTestPreferencesVariable = "OXTAVEN_TEST_SC_PREFERENCES";
#endif

}  // namespace oxtaven::platform
