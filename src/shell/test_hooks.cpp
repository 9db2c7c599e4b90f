// Test-only seams of the shell, compiled with OXTAVEN_TEST_HOOKS:
// - OXTAVEN_TEST_SHELL_LOG names a file that gets one line per window event and report;
// - OXTAVEN_TEST_SHELL_SCRIPT names a script run in the page after its first load;
// - shell calls "test.report" {text}, "test.emit" {event, payload}, "test.snapshot" {path} (a PNG
//   of the web view), "test.close" (the user's close), "test.click" {x, y} (a press and release of
//   the primary button at that point of the web view, fed to GTK as the user's input would be),
//   "test.primary" (the text of the X11 PRIMARY selection, what a middle click pastes, or null) and
//   "test.log" (the log so far, which outlives a restart) drive and observe the window;
// - OXTAVEN_TEST_GATEWAY_BASE_URL points the page at a fake account gateway, whose certificate
//   (a PEM file named by OXTAVEN_TEST_GATEWAY_CERT, issued by a test CA) the web view accepts for
//   that gateway's host alone.
#ifdef OXTAVEN_TEST_HOOKS

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_config/assets.h"
#include "shell/shell_impl.h"

namespace oxtaven::shell {

void Shell::Impl::test_log(const std::string& line) {
  const char* path = std::getenv("OXTAVEN_TEST_SHELL_LOG");
  if (path == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void Shell::Impl::test_page_loaded() {
  test_log(std::string("load-finished ") + (webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : ""));
  const char* path = std::getenv("OXTAVEN_TEST_SHELL_SCRIPT");
  if (path == nullptr || test_script_ran) return;
  test_script_ran = true;
  std::ifstream in(path);
  std::stringstream script;
  script << in.rdbuf();
  const std::string text = script.str();
  webkit_web_view_evaluate_javascript(view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void Shell::Impl::test_gateway_seams() {
  const char* base = std::getenv("OXTAVEN_TEST_GATEWAY_BASE_URL");
  if (base == nullptr || base[0] == '\0') return;
  // The page reads the base URL from this global before its first script runs.
  const std::string set = "window.__OXTAVEN_TEST_GATEWAY_BASE_URL__ = " + nlohmann::json(base).dump() + ";";
  const std::string own_pages = std::string(app_config::kAssetScheme) + "://localhost/*";
  const char* const allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(set.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  const char* cert_path = std::getenv("OXTAVEN_TEST_GATEWAY_CERT");
  if (cert_path == nullptr) return;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path, &error);
  GUri* uri = g_uri_parse(base, G_URI_FLAGS_NONE, nullptr);
  if (cert != nullptr && uri != nullptr && g_uri_get_host(uri) != nullptr) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, g_uri_get_host(uri));
  } else {
    test_log(std::string("test gateway certificate refused: ") + (error != nullptr ? error->message : cert_path));
  }
  if (uri != nullptr) g_uri_unref(uri);
  if (cert != nullptr) g_object_unref(cert);
  g_clear_error(&error);
}

bool Shell::Impl::test_call(const std::string& call, const nlohmann::json& args, Responder& respond) {
  if (!call.starts_with("test.")) return false;
  auto text = [&](const char* key) {
    auto it = args.is_object() ? args.find(key) : args.end();
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (call == "test.report") {
    test_log("report " + text("text"));
    respond(true, "null");
  } else if (call == "test.emit") {
    auto payload = args.is_object() && args.contains("payload") ? args["payload"] : nlohmann::json();
    owner->emit(text("event"), payload.dump());
    respond(true, "null");
  } else if (call == "test.log") {
    const char* path = std::getenv("OXTAVEN_TEST_SHELL_LOG");
    std::ifstream in(path != nullptr ? path : "");
    std::stringstream log;
    log << in.rdbuf();
    respond(true, nlohmann::json(log.str()).dump());
  } else if (call == "test.click") {
    auto number = [&](const char* key) {
      auto it = args.is_object() ? args.find(key) : args.end();
      return it != args.end() && it->is_number() ? it->get<int>() : 0;
    };
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(target, &origin_x, &origin_y);
    for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(target));
        event->motion.x = number("x");
        event->motion.y = number("y");
        event->motion.x_root = origin_x + number("x");
        event->motion.y_root = origin_y + number("y");
      } else {
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.x = number("x");
        event->button.y = number("y");
        event->button.x_root = origin_x + number("x");
        event->button.y_root = origin_y + number("y");
        event->button.button = 1;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      }
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    respond(true, "null");
  } else if (call == "test.primary") {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_PRIMARY),
        [](GtkClipboard*, const gchar* got, gpointer data) {
          std::unique_ptr<Responder> reply(static_cast<Responder*>(data));
          (*reply)(true, got != nullptr ? nlohmann::json(std::string(got)).dump() : "null");
        },
        new Responder(respond));
  } else if (call == "test.close") {
    gtk_window_close(GTK_WINDOW(window));
    respond(true, "null");
  } else if (call == "test.snapshot") {
    struct Job {
      Shell::Impl* self;
      std::string path;
      Responder respond;
    };
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (surface == nullptr) {
            job->respond(false, error != nullptr ? error->message : "snapshot failed");
            g_clear_error(&error);
            return;
          }
          const auto status = cairo_surface_write_to_png(surface, job->path.c_str());
          const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
          cairo_surface_destroy(surface);
          job->self->test_log("snapshot " + std::to_string(w) + "x" + std::to_string(h));
          job->respond(status == CAIRO_STATUS_SUCCESS, status == CAIRO_STATUS_SUCCESS ? "null" : "write failed");
        },
        new Job{this, text("path"), respond});
  } else {
    respond(false, "unknown test call");
  }
  return true;
}

}  // namespace oxtaven::shell

#endif
