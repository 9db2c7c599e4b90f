#pragma once

#include <cstdint>
#include <span>

namespace oxtaven::app_config {

// The application icon as ready pixels: straight (not premultiplied) R, G, B, A bytes, row by row,
// width * height * 4 bytes. The pixels are drawn when the program is built and live in its
// read-only data for the life of the process.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

WindowIcon window_icon();

}  // namespace oxtaven::app_config
