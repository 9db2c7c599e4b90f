#pragma once
// Installing a verified update archive over the installed program folder.
//
// The archive is a gzip-compressed tar holding exactly one folder: the new program folder (on
// macOS the application bundle). It is unpacked into a private staging folder beside the
// installed one (so both lie on one volume), checked, and swapped in with two renames: the
// installed path always holds either the old or the new complete folder.
#include <filesystem>

#include "base/error.h"

namespace oxtaven::shell::updater {

// Where the running program is installed: the folder that an update replaces and the executable
// inside it (relative), which must exist in the new folder too.
struct InstalledProgram {
  std::filesystem::path folder;
  std::filesystem::path executable;
};

// The installed program of `executable` (an absolute path): the enclosing ".app" bundle when it
// sits at "<bundle>.app/Contents/MacOS/<name>", else the folder that holds it.
InstalledProgram installed_program(const std::filesystem::path& executable);

// Sequence: make a private staging folder beside `program.folder`; unpack `archive` there with
// tar (no owners restored, no member outside the folder); require one plain folder holding the
// executable as a regular, executable file; swap it in; remove the old folder and the staging
// folder. On any failure the installed folder is unchanged (or put back) and the staging folder
// is removed.
Status install_archive(const std::filesystem::path& archive, const InstalledProgram& program);

}  // namespace oxtaven::shell::updater
