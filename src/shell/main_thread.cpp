#include <glib.h>

#include "shell/shell_impl.h"

namespace oxtaven::shell {

void post_to_main(std::function<void()> task) {
  // An idle source on the default context is thread-safe to attach and always runs later, also
  // when posted from the main thread itself.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace oxtaven::shell
