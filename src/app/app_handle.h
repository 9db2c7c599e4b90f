#pragma once
// What command bodies may ask of the running window shell, without knowing it.
//
// The shell implements this for the whole life of the window process; tests use a fake. Every
// member is safe to call from any thread unless it says otherwise.
#include <functional>
#include <string>
#include <string_view>

namespace oxtaven::app {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends the event `event` with a JSON payload (its text) to the main window's page. Events are
  // delivered in the order they were emitted; an event emitted while no page listens is dropped.
  virtual void emit_json(std::string_view event, std::string payload_json) = 0;

  // Runs `task` on the main thread later. False when it could not be posted (the loop has ended).
  virtual bool post_main(std::function<void()> task) = 0;

  // The native handle of the window `label` (a GtkWindow* on Linux) or null. Main thread only.
  virtual void* native_window(std::string_view label) = 0;

  template <class Json>
  void emit(std::string_view event, const Json& payload) {
    emit_json(event, payload.dump());
  }
};

}  // namespace oxtaven::app
