#pragma once
#include <filesystem>

#include "base/error.h"

namespace oxtaven {

// Creates the folders of `relative` (plain names) below `base`, each missing one with mode 0700,
// for folders that hold credentials or backups of them. Existing folders keep their mode.
//
// Each new folder's entry is flushed to disk in its parent right after it is made, so a power
// cut cannot leave a file stored below it unreachable. No component below `base` is followed
// when it is a symbolic link (`base` itself may be one). Errors: the system's error text (ELOOP's
// for a link, ENOTDIR's for a component that is no folder).
Status create_private_directories(const std::filesystem::path& base, const std::filesystem::path& relative);

// The same for an absolute `path`: its nearest existing ancestor is the base, and every missing
// folder below it is made as above.
Status create_private_directories(const std::filesystem::path& path);

}  // namespace oxtaven
