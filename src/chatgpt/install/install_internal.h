#pragma once
// Shared between the install sources; not part of the module's interface.
#include <filesystem>

#include "base/error.h"

namespace oxtaven::commands::install_detail {

// The target of a new install: /Applications joined with the mounted bundle's name when a new
// probe file can be created there, else ~/Applications (created when missing) joined with it.
// Errors: "安装包中的应用名称不受支持", "创建用户应用程序目录失败: ...", "HOME is not set".
Result<std::filesystem::path> new_install_target(const std::filesystem::path& mounted_bundle,
                                                 const std::filesystem::path& home);

// Whether the name is one of the four accepted bundle names.
bool accepted_bundle_name(const std::filesystem::path& bundle);

}  // namespace oxtaven::commands::install_detail
