#pragma once
// The per-user locations every subsystem builds its paths from.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace oxtaven {

// The reverse-DNS application identifier; names the proxy, localisation and cache folders and
// the launchd labels. A build setting.
std::string_view app_identifier();

// HOME, read at each call; "HOME is not set" when it is missing or empty.
Result<std::filesystem::path> home_dir();

// The application identifier folder: `home`/Library/Application Support/<application identifier>.
std::filesystem::path app_identifier_dir(const std::filesystem::path& home);

}  // namespace oxtaven
