/* The baseline of the start-up benchmark: the least a WebKitGTK 4.1 program does to show a page
 * from a custom scheme. It loads a blank page from bench://localhost/, runs the same first-frame
 * probe as the benchmark gives Oxtaven, prints "paint <epoch ms>" and exits, or with a second
 * argument stays open (the idle benchmark's baseline). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
  g_object_unref(stream);
}

static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  if (!*(gboolean *)data) gtk_main_quit();
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer probe) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_evaluate_javascript(view, probe, -1, NULL, NULL, NULL, NULL, NULL);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_webview <probe.js> [stay]\n");
    return 2;
  }
  static gboolean stay;
  stay = argc > 2;
  char *probe = NULL;
  if (!g_file_get_contents(argv[1], &probe, NULL, NULL)) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, NULL, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), &stay);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), probe);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
