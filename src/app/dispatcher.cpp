#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <unordered_map>

#include "app/command_args.h"
#include "app/command_rows.h"
#include "app/task.h"

namespace oxtaven::app {
namespace detail {

void answer_now(CommandCall& call, Answer answer) { Reply(std::move(call.respond), "")(std::move(answer)); }

}  // namespace detail

namespace {

std::vector<const detail::Row*> all_rows() {
  std::vector<const detail::Row*> rows;
  for (auto part : {detail::main_thread_rows(), detail::chatgpt_task_rows(), detail::account_task_rows(),
                    detail::relay_task_rows(), detail::weixin_task_rows()}) {
    for (const auto& row : part) rows.push_back(&row);
  }
  return rows;
}

}  // namespace

struct Dispatcher::Impl {
  CommandBodies bodies;
  detail::Context context;
  std::unordered_map<std::string_view, const detail::Row*> rows;

  Impl(Runtime& runtime, AppHandle& app, CommandBodies b, const ShellState& state)
      : bodies(std::move(b)), context{runtime, app, bodies, state} {
    for (const auto* row : all_rows()) rows.emplace(row->name, row);
  }
};

Dispatcher::Dispatcher(Runtime& runtime, AppHandle& app, CommandBodies bodies, const ShellState& state)
    : impl_(std::make_unique<Impl>(runtime, app, std::move(bodies), state)) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::dispatch(CommandCall& call) {
  // Names match exactly and case-sensitively.
  auto it = impl_->rows.find(call.name);
  if (it == impl_->rows.end() || !it->second->wired(impl_->bodies)) return false;
  if (auto shape = Args(call.name, call.args).shape_error()) {
    detail::answer_now(call, fail(std::move(*shape)));
    return true;
  }
  try {
    it->second->run(impl_->context, call);
  } catch (...) {
    // A main-thread body that throws must neither take the shell down nor leave the call open.
    if (call.respond) {
      detail::answer_now(call, fail(detail::failure_text(detail::kGenericFailure,
                                                         detail::describe(std::current_exception()))));
    }
  }
  return true;
}

std::span<const std::string_view> Dispatcher::command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto* row : all_rows()) out.push_back(row->name);
    return out;
  }();
  return names;
}

}  // namespace oxtaven::app
