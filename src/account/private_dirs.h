#pragma once
#include <filesystem>

#include "base/error.h"

namespace oxtaven {

// Creates `dir` and any missing ancestors with mode 0700, for folders that hold credentials or
// backups of them. Existing folders keep their mode. Errors: the system's error text.
Status create_private_directories(const std::filesystem::path& dir);

}  // namespace oxtaven
