// The web view of window "main": its own web context with the asset scheme, the injected bridge,
// the navigation rules and the drag regions.
#include <cstring>
#include <string_view>

#include "app_config/assets.h"
#include "shell/bridge_script.h"
#include "shell/rendering.h"
#include "shell/shell_impl.h"

namespace oxtaven::shell {
namespace {

constexpr const char* kHandlerName = "oxtaven";
// The script world that alone holds the message handler: page scripts, in the default world of
// the top frame or of any sub-frame, cannot see it.
constexpr const char* kBridgeWorld = "oxtaven-bridge";

struct UriParts {
  std::string scheme;
  std::string host;
  std::string path;
};

std::optional<UriParts> split_uri(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (parsed == nullptr) return std::nullopt;
  UriParts parts;
  parts.scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  parts.host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  parts.path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  g_uri_unref(parsed);
  return parts;
}

// The program's own origin: the asset scheme on host "localhost".
bool is_own_origin(const char* uri) {
  auto parts = split_uri(uri);
  return parts && parts->scheme == app_config::kAssetScheme && parts->host == "localhost";
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_answer(WebKitURISchemeRequest* request, app_config::AssetResponse answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// One request on its way: the path in, the answer out. Decoding a stream takes a while for the
// big files, so it runs on GLib's worker threads and the main thread stays free for the page.
struct AssetJob {
  std::string path;
  std::optional<app_config::AssetResponse> answer;
};

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parts = split_uri(uri);
  if (!parts || parts->host != "localhost") return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  GTask* task = g_task_new(
      request, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
        auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
        if (!job->answer) return finish_with_error(request, G_IO_ERROR_FAILED, "asset unavailable");
        finish_with_answer(request, std::move(*job->answer));
      },
      nullptr);
  // The path goes as the URL has it (still percent-encoded): the asset server decodes it, once.
  g_task_set_task_data(task, new AssetJob{std::move(parts->path), std::nullopt},
                       [](gpointer data) { delete static_cast<AssetJob*>(data); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(data);
    job->answer = app_config::serve_asset(job->path);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

bool opens_outside(std::string_view scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // Frames inside our page may be blank documents of our own origin; nothing else loads.
    if (is_own_origin(uri) || (uri != nullptr && (std::strcmp(uri, "about:blank") == 0 ||
                                                  std::strcmp(uri, "about:srcdoc") == 0))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  auto parts = split_uri(uri);
  // Only a link the user really clicked goes to the system's handler. A click made by script,
  // window.open, a redirect or a frame that loads another origin by itself opens nothing.
  const bool clicked = webkit_navigation_action_is_user_gesture(action) &&
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (parts && opens_outside(parts->scheme) && clicked) {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
#ifdef OXTAVEN_TEST_HOOKS
    static_cast<Shell::Impl*>(data)->test_log(std::string(opened ? "opened " : "open failed ") + uri +
                                              (error != nullptr ? std::string(": ") + error->message : ""));
#endif
    (void)opened;
    g_clear_error(&error);
  }
#ifdef OXTAVEN_TEST_HOOKS
  else {
    static_cast<Shell::Impl*>(data)->test_log(std::string("refused ") + (uri != nullptr ? uri : ""));
  }
#else
  (void)data;
#endif
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A press of the primary button inside a drag region moves the window instead of reaching the page.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1 || s->drag_regions.empty()) return FALSE;
  const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
  const double x = event->x / (zoom > 0 ? zoom : 1), y = event->y / (zoom > 0 ? zoom : 1);
  for (const auto& r : s->drag_regions) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      gtk_window_begin_move_drag(GTK_WINDOW(s->window), static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) s->drag_regions.clear();  // they belonged to the old page
#ifdef OXTAVEN_TEST_HOOKS
  if (event == WEBKIT_LOAD_FINISHED) s->test_page_loaded();
#else
  (void)s;
#endif
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Shell::Impl*>(data)->on_script_message(value, reply);
  return TRUE;
}

}  // namespace

void Shell::Impl::create_web_view(const app_config::AppConfig& config) {
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + config.identifier + "/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + config.identifier + "/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(app_config::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(shell::on_script_message), this);
  const std::string own_pages = scheme + "://localhost/*";
  const char* const allow[] = {own_pages.c_str(), nullptr};
#ifdef OXTAVEN_TEST_HOOKS
  const std::string page_half = bridge_script(true);
#else
  const std::string page_half = bridge_script();
#endif
  const std::string world_half = bridge_world_script(kHandlerName);
  WebKitUserScript* scripts[] = {
      webkit_user_script_new(page_half.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
      webkit_user_script_new_for_world(world_half.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr),
  };
  for (auto* script : scripts) {
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
#ifdef OXTAVEN_TEST_HOOKS
  test_gateway_seams();
#endif

  // A blinking caret has the web process paint twice a second for as long as a field holds the
  // focus while the window waits: about a tenth of a core for nothing. The caret stays, steady, as
  // GTK leaves it anyway once the typing stops.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef OXTAVEN_TEST_HOOKS
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &system_prefers_dark, nullptr);
  apply_theme(config.window.theme);
  webkit_web_view_load_uri(view, (start_url + config.window.url).c_str());
}

void Shell::Impl::show_web_view(const app_config::WindowConfig& config) {
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (config.visible) {
    gtk_widget_show_all(window);
    if (config.focus) gtk_window_present(GTK_WINDOW(window));
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }
}

bool Shell::Impl::page_is_ours() const { return view != nullptr && is_own_origin(webkit_web_view_get_uri(view)); }

void Shell::Impl::deliver_event(const std::string& script) {
  if (!page_is_ours()) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace oxtaven::shell
