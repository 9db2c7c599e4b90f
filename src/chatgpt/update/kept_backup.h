#pragma once
// The old app an update keeps in its staging folder (`.oxtaven-update-<pid>-<ns>`, beside the app)
// while it swaps the new one in, and what becomes of it when the update never got to remove it: a
// program killed part-way, a failed rollback, a removal that failed.
//
// The kept copy goes only when the app at the install path is the one the update verified (its
// verdict, recorded in the folder before the kept copy is touched) and is still whole by the
// checks detection uses. Anything else at the install path (a refused build, one a stopped rollback
// half removed, another app put there since) goes aside into the staging folder, and the kept copy
// is put back. A set-aside app stays there for kSetAsideRetention, then the sweep takes the folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace oxtaven::codex_update {

// In a staging folder: the old app after the swap.
inline constexpr std::string_view kKeptBackupBundle = "backup.app";
// The name of the bundle the kept copy belongs to, beside it.
inline constexpr std::string_view kKeptBundleNameFile = "install-name";
// The update's verdict: the build and the folder identity of the app it checked at the install path.
inline constexpr std::string_view kVerifiedAppFile = "verified-app";
// What was at the install path when the kept copy went back, and the note of when that happened.
inline constexpr std::string_view kSetAsideBundle = "set-aside.app";
inline constexpr std::string_view kSetAsideNote = "set-aside";
inline constexpr std::chrono::hours kSetAsideRetention{24 * 7};

// Records, atomically and flushed, that the app now at `bundle` (a real folder the caller has just
// checked) reports `build` and is the one the update verified. Errors: the system's error text.
Status record_verified_app(const std::filesystem::path& staging, const std::filesystem::path& bundle,
                           std::uint64_t build);

// The install path the kept copy belongs to: beside the folder, under the bundle name it records
// (one of the names the app is looked for under). Nothing when the folder does not say.
std::optional<std::filesystem::path> kept_bundle_target(const std::filesystem::path& staging);

// Whether the kept copy is only a spare now: the install path holds the very folder the update
// verified (the same one, not another copy with the same build), it still reports the recorded
// build, and it is whole by detection's readiness checks. Without a verdict it never is.
bool kept_backup_superseded(const std::filesystem::path& staging);

// Whether the folder holds an app set aside less than kSetAsideRetention ago.
bool set_aside_still_kept(const std::filesystem::path& staging);

// For every applications folder, puts back the old app an earlier update kept: when the install
// path is empty, or when it holds anything but the app the update verified, which goes aside first
// (only when the folder is this user's, the kept copy is a readable app of OpenAI's, and no running
// program uses the folder or the app in the way). Staging folders of another running process are
// left alone. A folder emptied without setting anything aside goes. Never fails.
void restore_kept_update_backups();

}  // namespace oxtaven::codex_update
