#pragma once
// The names of the folders a copy, an install and an update work in, formed and recognised in one
// place, so that what looks for a crashed run's folders takes only a name this program writes,
// whole, and never a folder whose name merely begins like one of ours:
// - a copy under way into an applications folder: ".", the bundle's name (one of the names the
//   app is looked for under), ".oxtaven-copy-", the process id, "-" and a version 4 UUID in lower
//   case;
// - an install's staging folder in the temporary folder: "oxtaven-install-", the process id, "-"
//   and the six letters or digits mkdtemp puts in;
// - an update's staging folder beside the app: ".oxtaven-update-", the process id, "-" and the
//   time in nanoseconds since the epoch.
// A process id is written in decimal, without a sign or a leading zero.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::codex_update {

// For this process, with a fresh UUID.
std::string copy_folder_name(std::string_view bundle_name);
// The template for mkdtemp, for this process.
std::string install_staging_template();
// For this process.
std::string update_staging_name(std::uint64_t nanoseconds);

// The process that made a folder of that name; nothing when the name is not wholly of that form.
std::optional<pid_t> copy_folder_creator(std::string_view name);
std::optional<pid_t> install_staging_creator(std::string_view name);
std::optional<pid_t> update_staging_creator(std::string_view name);

}  // namespace oxtaven::codex_update
