// The shell's built-in calls, each checked against the permission table first.
#include <cmath>
#include <limits>

#include "app_config/permissions.h"
#include "shell/bridge_message.h"
#include "shell/shell_impl.h"
#include "shell/updater/updater_calls.h"

namespace oxtaven::shell {
namespace {

namespace call = app_config::shell_call;

constexpr std::size_t kMaxDragRegions = 256;
constexpr std::size_t kMaxEventName = 256;

const nlohmann::json* arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string arg_error(std::string_view call_name, std::string_view key, std::string_view type) {
  return "窗口调用 " + std::string(call_name) + " 的参数 " + std::string(key) + " 无效（需要" + std::string(type) + "）";
}

Result<std::vector<DragRegion>> read_regions(const nlohmann::json& args) {
  const auto* regions = arg(args, "regions");
  const auto error = arg_error(call::kWindowSetDragRegions, "regions", "至多 256 个 {x, y, width, height} 矩形的数组");
  if (regions == nullptr || !regions->is_array() || regions->size() > kMaxDragRegions) return fail(error);
  std::vector<DragRegion> out;
  for (const auto& r : *regions) {
    if (!r.is_object()) return fail(error);
    double v[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      auto it = r.find(keys[i]);
      if (it == r.end() || !it->is_number() || !std::isfinite(it->get<double>())) return fail(error);
      v[i] = it->get<double>();
    }
    if (v[2] < 0 || v[3] < 0) return fail(error);
    out.push_back({v[0], v[1], v[2], v[3]});
  }
  return out;
}

}  // namespace

void Shell::Impl::apply_theme(const std::optional<std::string>& theme) {
  // GTK's dark preference also sets the page's prefers-color-scheme. The page paints only a tint
  // over the window, so the view's own background follows the appearance too.
  const bool dark = theme ? *theme == "dark" : system_prefers_dark != FALSE;
  // Setting the preference makes GTK load its theme again even when the value stays, which costs
  // the main thread tens of milliseconds while the page's first frames are being drawn.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark_now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark_now, nullptr);
  if ((dark_now != FALSE) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  const GdkRGBA light_backdrop{0.953, 0.957, 0.965, 1.0};
  const GdkRGBA dark_backdrop{0.118, 0.118, 0.125, 1.0};
  if (view != nullptr) webkit_web_view_set_background_color(view, dark ? &dark_backdrop : &light_backdrop);
}

void Shell::Impl::shell_call(const std::string& name, const nlohmann::json& args, Responder respond) {
#ifdef OXTAVEN_TEST_HOOKS
  if (test_call(name, args, respond)) return;
#endif
  if (!app_config::shell_call_permitted(label, name)) return respond(false, refused_call_text(name));

  if (name == call::kAppVersion) return respond(true, nlohmann::json(version).dump());

  if (name == call::kEventListen || name == call::kEventUnlisten) {
    const auto* event = arg(args, "event");
    if (event == nullptr || !event->is_string() || event->get_ref<const std::string&>().size() > kMaxEventName)
      return respond(false, arg_error(name, "event", "字符串"));
    return respond(true, "null");
  }

  if (name == call::kProcessExit || name == call::kProcessRestart) {
    if (!parts.process_) return respond(false, unknown_call_text(name));
    int code = 0;
    if (name == call::kProcessExit) {
      const auto* c = arg(args, "code");
      if (c == nullptr || !c->is_number_integer() || c->get<std::int64_t>() < std::numeric_limits<int>::min() ||
          c->get<std::int64_t>() > std::numeric_limits<int>::max()) {
        return respond(false, arg_error(name, "code", "32 位整数"));
      }
      code = static_cast<int>(c->get<std::int64_t>());
    }
    // A refused exit shows nothing: the call simply resolves and the program runs on.
    if (parts.exit_test_ && parts.exit_test_()) return respond(true, "null");
    if (name == call::kProcessExit) {
      respond(true, "null");
      return request_exit(code);
    }
    // Returns only when the new image could not be started.
    return respond(false, parts.process_->restart().error());
  }

  if (name == call::kWindowSetTheme) {
    const auto* theme = arg(args, "theme");
    if (theme != nullptr && !theme->is_null() && !(theme->is_string() && (*theme == "light" || *theme == "dark")))
      return respond(false, arg_error(name, "theme", "\"light\"、\"dark\" 或 null"));
    apply_theme(theme == nullptr || theme->is_null() ? std::nullopt : std::optional(theme->get<std::string>()));
    return respond(true, "null");
  }

  if (name == call::kWindowSetDragRegions) {
    auto regions = read_regions(args);
    if (!regions) return respond(false, regions.error());
    drag_regions = std::move(*regions);
    return respond(true, "null");
  }

  if (name == call::kWindowStartDragging) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
    GdkModifierType mask{};
    if (gdk_window == nullptr || pointer == nullptr) return respond(false, "窗口不可拖动");
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return respond(false, "没有按下的鼠标键可供拖动窗口");
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    return respond(true, "null");
  }

  if (parts.updater_) {
    Shell* shell = owner;
    auto emit = [shell](std::string event, std::string payload) { shell->emit(event, std::move(payload)); };
    if (updater::answer_updater_call(parts.updater_, name, args, std::move(emit), respond)) return;
  }

  // Granted calls of a plug-in this program was started without end here too.
  respond(false, unknown_call_text(name));
}

}  // namespace oxtaven::shell
