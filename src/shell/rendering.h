#pragma once
// How the web view paints, chosen from the machine it runs on.
#include <string>

namespace oxtaven::shell {

// True when `dri_folder` (the kernel's "/dev/dri") offers a GPU render node ("renderD<n>").
// Without one, Mesa emulates GL on the processor (llvmpipe): compositing the page through that
// emulation brings the first frame hundreds of milliseconds later and keeps the processor far
// busier than painting the page directly, so the view then paints without GL compositing.
bool has_gpu_render_node(const std::string& dri_folder = "/dev/dri");

}  // namespace oxtaven::shell
