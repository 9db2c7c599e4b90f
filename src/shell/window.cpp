// Window "main": its size limits, and the window events the handlers see.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "shell/shell_impl.h"

namespace oxtaven::shell {
namespace {

bool window_event(Shell::Impl* s, WindowEvent event) {
  return s->parts.window_events_ && s->parts.window_events_(*s->owner, s->label, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  // Prevented: the handler decides (it hides the window). Otherwise GTK destroys the window.
  return window_event(s, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  if (event->width != s->last_width || event->height != s->last_height) {
    s->last_width = event->width;
    s->last_height = event->height;
    window_event(s, WindowEvent::Resized);
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
#ifdef OXTAVEN_TEST_HOOKS
  s->test_log("window-focus-in");
#endif
  window_event(s, WindowEvent::Focused);
  return FALSE;
}

// Ctrl+Q stands in for the application menu's Quit, which a GTK window does not have.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (ctrl && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    s->request_exit(0);
    return TRUE;
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<Shell::Impl*>(data);
  s->window = nullptr;
  s->view = nullptr;
  s->request_exit(0);
}

}  // namespace

// The window manager is handed the picture at the sizes it draws, not the full 1024-pixel one:
// GTK would otherwise convert and send all of it to the X server while the window first shows,
// which holds up the first frame by a few hundred milliseconds. Each size is half the one before,
// scaled from it, so every step averages neighbouring pixels; the pixbuf of the full picture
// borrows the program's read-only pixels without a copy.
void Shell::Impl::set_window_icon(const app_config::WindowIcon& icon) {
  if (!window || icon.width <= 0 || icon.height <= 0) return;
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) return;
  constexpr int kLargest = 256, kSmallest = 16;
  GdkPixbuf* current = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                icon.width * 4, nullptr, nullptr);
  // Replaces `current` by its half; false (and `current` kept) when that cannot be made.
  auto halve = [&current] {
    const int w = gdk_pixbuf_get_width(current) / 2, h = gdk_pixbuf_get_height(current) / 2;
    GdkPixbuf* half = w > 0 && h > 0 ? gdk_pixbuf_scale_simple(current, w, h, GDK_INTERP_BILINEAR) : nullptr;
    if (half == nullptr) return false;
    g_object_unref(current);
    current = half;
    return true;
  };
  while (std::max(gdk_pixbuf_get_width(current), gdk_pixbuf_get_height(current)) > kLargest && halve()) {
  }
  GList* sizes = nullptr;
  do {
    sizes = g_list_append(sizes, g_object_ref(current));
  } while (std::min(gdk_pixbuf_get_width(current), gdk_pixbuf_get_height(current)) / 2 >= kSmallest && halve());
  g_object_unref(current);
  gtk_window_set_icon_list(GTK_WINDOW(window), sizes);
  g_list_free_full(sizes, g_object_unref);
}

void Shell::Impl::create_window(const app_config::WindowConfig& config) {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(config.width)), static_cast<int>(std::lround(config.height)));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(std::lround(config.min_width));
  limits.min_height = static_cast<int>(std::lround(config.min_height));
  int hints = GDK_HINT_MIN_SIZE;
  if (config.max_width && config.max_height) {
    limits.max_width = static_cast<int>(std::lround(*config.max_width));
    limits.max_height = static_cast<int>(std::lround(*config.max_height));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(w, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_deletable(w, config.closable);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

void Shell::Impl::request_exit(int code) {
  if (parts.exit_test_ && parts.exit_test_()) return;  // refused silently
  exit_code = code;
  if (!loop_ended.exchange(true)) gtk_main_quit();
}

Shell::Impl::~Impl() {
  if (window == nullptr) return;
  g_signal_handlers_disconnect_by_data(window, this);
  gtk_widget_destroy(window);
}

}  // namespace oxtaven::shell
