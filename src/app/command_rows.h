#pragma once
// One row of the command table: its name, whether its bodies are wired, and its wrapper.
#include <span>
#include <string_view>

#include "app/dispatcher.h"

namespace oxtaven::app::detail {

struct Context {
  Runtime& runtime;
  AppHandle& app;
  const CommandBodies& bodies;
  const ShellState& state;
};

struct Row {
  std::string_view name;
  bool (*wired)(const CommandBodies&);
  // Reads the arguments, answers at once or starts the task. Runs on the main thread.
  void (*run)(Context&, CommandCall&);
};

std::span<const Row> main_thread_rows();
std::span<const Row> chatgpt_task_rows();
std::span<const Row> account_task_rows();
std::span<const Row> relay_task_rows();
std::span<const Row> weixin_task_rows();

// Answers `call` with `answer` (the reading of an argument that failed, or a main-thread result).
void answer_now(CommandCall& call, Answer answer);

}  // namespace oxtaven::app::detail
