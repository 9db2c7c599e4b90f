#pragma once
// The command dispatcher: matches a call's name against the table of 40 commands, reads its
// arguments, and runs it either at once on the main thread or as a detached task on the async
// runtime, answering exactly once. It knows nothing of the window shell.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/command_bodies.h"
#include "app/reply.h"
#include "platform/window_glass.h"

namespace oxtaven::app {

class Runtime;

struct CommandCall {
  std::string name;
  nlohmann::json args;       // the argument object (null counts as empty)
  std::string window_label;  // the calling window
  Responder respond;         // called exactly once when the call is taken
};

// State the shell's setup hook records before the first call; read on the main thread.
struct ShellState {
  window_glass::GlassCapabilities glass;
};

class Dispatcher {
 public:
  // Every reference must outlive the dispatcher and every task it starts.
  Dispatcher(Runtime& runtime, AppHandle& app, CommandBodies bodies, const ShellState& state);
  ~Dispatcher();

  // Main thread. Takes the call (true: it is or will be answered through call.respond) or
  // declines it (false: the name is not a command, or its body is not wired; `call` is left as
  // it was and the shell answers with its unknown-command error). Never throws.
  bool dispatch(CommandCall& call);

  // The names of the whole table, wired or not.
  static std::span<const std::string_view> command_names();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::app
