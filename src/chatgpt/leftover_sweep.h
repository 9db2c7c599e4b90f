#pragma once
// Removing the full copies of the app that an interrupted install, repair or update left behind:
// a program that crashed (or was killed) part-way never reaches its own clean-up, and the copy
// tool it started may even finish writing after it has gone.
//
// Swept, when its whole name is one this program writes (leftover_names.h), this user made it, it
// is a real folder, its creating program (the process id in the name) is gone, and no running
// process has a file open, its working folder or its executable inside it:
// - in each applications folder, the hidden copy `.<name>.oxtaven-copy-<pid>-<uuid>` and an
//   update's staging folder `.oxtaven-update-<pid>-<ns>` that holds no `backup.app`, or whose
//   `backup.app` is a spare copy beside the very app the update verified (kept_backup_superseded);
//   one whose backup is the only old copy of the app is left to the restore, and one holding an
//   app the restore set aside stays until that is kSetAsideRetention old (update/kept_backup.h);
// - in the temporary folder, an install's staging folder `oxtaven-install-<pid>-<random>`; a disk
//   image still mounted in it is detached only once the folder has passed every other check, and
//   the folder is left alone when that fails.
// A folder of a live process, this one included, is never touched.
namespace oxtaven::codex_update {

// Never fails: what cannot be checked or removed stays for a later sweep.
void sweep_abandoned_copies();

}  // namespace oxtaven::codex_update
