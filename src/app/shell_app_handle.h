#pragma once
// The AppHandle of the window process: the running shell, once it is built.
#include <atomic>

#include "app/app_handle.h"
#include "shell/shell.h"

namespace oxtaven::app {

class ShellAppHandle : public AppHandle {
 public:
  void attach(shell::Shell* shell) { shell_.store(shell); }

  void emit_json(std::string_view event, std::string payload_json) override {
    if (auto* s = shell_.load()) s->emit(event, std::move(payload_json));
  }
  bool post_main(std::function<void()> task) override {
    auto* s = shell_.load();
    return s != nullptr && s->post_main(std::move(task));
  }
  void* native_window(std::string_view label) override {
    auto* s = shell_.load();
    return s != nullptr ? s->native_window(label) : nullptr;
  }

 private:
  std::atomic<shell::Shell*> shell_{nullptr};
};

}  // namespace oxtaven::app
