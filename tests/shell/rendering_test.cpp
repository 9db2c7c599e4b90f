// Whether the machine offers a GPU to composite the page with, read from a stand-in for /dev/dri.
#include "shell/rendering.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace oxtaven::shell {
namespace {

TEST(Rendering, OnlyARenderNodeCountsAsAGpu) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // empty: the folder itself is missing
    bool gpu;
  };
  const Case cases[] = {
      {"no /dev/dri at all (a virtual machine, a container)", {}, false},
      {"a display card without a render node", {"card0"}, false},
      {"a render node beside its card", {"card0", "renderD128"}, true},
      {"a render node alone", {"renderD129"}, true},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    const auto dri = root / "dri";
    if (!c.entries.empty()) {
      std::filesystem::create_directory(dri);
      for (const auto& name : c.entries) std::ofstream(dri / name).put('\0');
    }
    EXPECT_EQ(has_gpu_render_node(dri.string()), c.gpu) << c.what;
  }
}

}  // namespace
}  // namespace oxtaven::shell
