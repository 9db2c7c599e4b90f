#include "shell/rendering.h"

#include <glib.h>

#include <string_view>

namespace oxtaven::shell {

bool has_gpu_render_node(const std::string& dri_folder) {
  GDir* dri = g_dir_open(dri_folder.c_str(), 0, nullptr);
  if (dri == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dri)) {
    if (std::string_view(name).starts_with("renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dri);
  return found;
}

}  // namespace oxtaven::shell
