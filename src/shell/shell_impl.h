#pragma once
// The shell's state on the main thread. Internal to the shell module.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace oxtaven::shell {

using Responder = std::function<void(bool ok, std::string text)>;

// One rectangle of the page (CSS pixels from the viewport's top-left) where a press of the
// primary button moves the window.
struct DragRegion {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Shell::Impl {
  Shell* owner = nullptr;
  Builder::Parts parts;

  std::string label;
  std::string version;
  std::string start_url;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;

  int exit_code = 0;
  std::atomic<bool> loop_ended{false};
  int last_width = 0, last_height = 0;
  std::vector<DragRegion> drag_regions;
  gboolean system_prefers_dark = FALSE;

  ~Impl();

  // window.cpp
  void create_window(const app_config::WindowConfig& config);
  void set_window_icon(const app_config::WindowIcon& icon);
  void request_exit(int code);

  // webview.cpp
  // The view starts loading the start page before the window exists, so that WebKit's processes
  // start while the window is made; show_web_view puts it into the window.
  void create_web_view(const app_config::AppConfig& config);
  void show_web_view(const app_config::WindowConfig& config);
  bool page_is_ours() const;
  void deliver_event(const std::string& script);

  // bridge.cpp
  void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);

  // shell_calls.cpp
  void shell_call(const std::string& call, const nlohmann::json& args, Responder respond);
  void apply_theme(const std::optional<std::string>& theme);

#ifdef OXTAVEN_TEST_HOOKS
  // test_hooks.cpp
  void test_log(const std::string& line);
  void test_page_loaded();
  void test_gateway_seams();
  bool test_call(const std::string& call, const nlohmann::json& args, Responder& respond);
  bool test_script_ran = false;
#endif
};

// Runs `task` on the main thread from any thread, always later (never inside the caller).
void post_to_main(std::function<void()> task);

}  // namespace oxtaven::shell
