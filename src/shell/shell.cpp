#include "shell/shell.h"

#include "shell/bridge_script.h"
#include "shell/shell_impl.h"
#include "shell/updater/updater.h"

namespace oxtaven::shell {

Builder& Builder::single_instance(SingleInstance instance, std::function<void(Shell&)> on_second_launch) {
  parts_.instance_.emplace(std::move(instance));
  parts_.on_second_launch_ = std::move(on_second_launch);
  return *this;
}

Builder& Builder::process(ProcessPlugin plugin) {
  parts_.process_.emplace(std::move(plugin));
  return *this;
}

Builder& Builder::updater() {
  parts_.updater_wanted_ = true;
  return *this;
}

Builder& Builder::setup(std::function<void(Shell&)> hook) {
  parts_.setup_ = std::move(hook);
  return *this;
}

Builder& Builder::commands(CommandHandler handler) {
  parts_.commands_ = std::move(handler);
  return *this;
}

Builder& Builder::window_events(WindowEventHandler handler) {
  parts_.window_events_ = std::move(handler);
  return *this;
}

Builder& Builder::exit_test(std::function<bool()> refuse) {
  parts_.exit_test_ = std::move(refuse);
  return *this;
}

Result<std::unique_ptr<Shell>> Builder::build(const app_config::AppConfig& config) && {
  // No GApplication: it would want a D-Bus session for its uniqueness, which the single-instance
  // plug-in does without.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto impl = std::make_unique<Shell::Impl>();
  impl->parts = std::move(parts_);
  if (impl->parts.updater_wanted_ && impl->parts.process_) {
    impl->parts.updater_ = std::make_shared<updater::Updater>(
        updater::settings_from(config, impl->parts.process_->executable()));
  }
  impl->label = config.window.label;
  impl->version = config.version;
  impl->start_url = std::string(app_config::kStartUrl);
  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  Shell::Impl& s = *shell->impl_;
  s.owner = shell.get();
  s.create_web_view(config);
  s.create_window(config.window);
  s.set_window_icon(config.icon);
  s.show_web_view(config.window);
  if (s.parts.instance_ && s.parts.instance_->role() == SingleInstance::Role::Primary) {
    s.parts.instance_->serve([&s] {
#ifdef OXTAVEN_TEST_HOOKS
      s.test_log("second-launch");
#endif
      if (s.parts.on_second_launch_) s.parts.on_second_launch_(*s.owner);
    });
  }
  if (s.parts.setup_) s.parts.setup_(*shell);
  return shell;
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

int Shell::run() {
  gtk_main();
  impl_->loop_ended = true;
  return impl_->exit_code;
}

bool Shell::show(std::string_view label) {
  if (label != impl_->label) return false;
  gtk_widget_show(impl_->window);
#ifdef OXTAVEN_TEST_HOOKS
  impl_->test_log("window-shown");
#endif
  return true;
}

bool Shell::hide(std::string_view label) {
  if (label != impl_->label) return false;
  gtk_widget_hide(impl_->window);
#ifdef OXTAVEN_TEST_HOOKS
  impl_->test_log("window-hidden");
#endif
  return true;
}

bool Shell::unminimize(std::string_view label) {
  if (label != impl_->label) return false;
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  return true;
}

bool Shell::focus(std::string_view label) {
  if (label != impl_->label) return false;
  gtk_window_present(GTK_WINDOW(impl_->window));
  return true;
}

void* Shell::native_window(std::string_view label) { return label == impl_->label ? impl_->window : nullptr; }

void Shell::emit(std::string_view event, std::string payload_json) {
  // The payload goes into a script as it is, so only a JSON text may pass; it is written again
  // with every non-ASCII character escaped.
  auto payload = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return;
  std::string script;
  try {
    script = event_script(event, payload.dump(-1, ' ', true));
  } catch (const nlohmann::json::exception&) {
    return;
  }
  Impl* impl = impl_.get();
  if (impl->loop_ended) return;
  post_to_main([impl, script = std::move(script)] { impl->deliver_event(script); });
}

bool Shell::post_main(std::function<void()> task) {
  if (impl_->loop_ended) return false;
  post_to_main(std::move(task));
  return true;
}

}  // namespace oxtaven::shell
