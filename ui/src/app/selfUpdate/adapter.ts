import {
  appVersion,
  checkForUpdate,
  downloadAndInstallUpdate,
  prepareAppRelaunch,
  restartProcess,
  setSelfUpdateActive,
  type UpdateDownloadEvent,
  type UpdateFound,
} from '../../native';
import { trimReleaseNotes } from './notes';

/** What a check found: the running version, the offered one and its trimmed notes. */
export interface FoundUpdate {
  currentVersion: string;
  version: string;
  notes: string;
}

export type InstallReport = { kind: 'downloading'; percent: number | null } | { kind: 'installing' };

/** The self-update's view of the updater plug-in; one per window. */
export interface UpdateAdapter {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(onReport: (report: InstallReport) => void): Promise<void>;
  relaunch(): Promise<void>;
  currentVersion(): Promise<string>;
}

/** The native calls the adapter makes; tests pass stand-ins. */
export interface AdapterNative {
  check(timeoutMs: number): Promise<UpdateFound | null>;
  downloadAndInstall(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<unknown>;
  setSelfUpdateActive(active: boolean): Promise<unknown>;
  prepareAppRelaunch(): Promise<unknown>;
  restart(): Promise<unknown>;
  version(): Promise<string>;
}

export const CHECK_TIMEOUT_MS = 15_000;

const realNative: AdapterNative = {
  check: checkForUpdate,
  downloadAndInstall: downloadAndInstallUpdate,
  setSelfUpdateActive,
  prepareAppRelaunch,
  restart: restartProcess,
  version: appVersion,
};

export function createUpdateAdapter(native: AdapterNative = realNative): UpdateAdapter {
  // The handle of the last check's update. The plug-in keeps only the newest one, so a new check
  // replaces it there too.
  let handle: number | null = null;

  return {
    async check() {
      handle = null;
      const found = await native.check(CHECK_TIMEOUT_MS);
      if (!found) return null;
      handle = found.rid;
      return { currentVersion: found.currentVersion, version: found.version, notes: trimReleaseNotes(found.notes) };
    },

    async downloadAndInstall(onReport) {
      if (handle === null) throw '请重新检查更新';
      const rid = handle;
      // Refused while a ChatGPT update or launch runs: nothing is downloaded then.
      await native.setSelfUpdateActive(true);
      let total: number | null = null;
      let downloaded = 0;
      const percent = () => (total !== null && total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : null);
      try {
        await native.downloadAndInstall(rid, (event) => {
          if (event.event === 'Started') {
            total = event.data.contentLength ?? null;
            downloaded = 0;
            onReport({ kind: 'downloading', percent: percent() });
          } else if (event.event === 'Progress') {
            downloaded += event.data.chunkLength;
            onReport({ kind: 'downloading', percent: percent() });
          } else {
            onReport({ kind: 'installing' });
          }
        });
      } catch (reason) {
        // The ChatGPT operations may run again at once; the running version stays usable.
        await native.setSelfUpdateActive(false).catch(() => undefined);
        throw reason;
      } finally {
        handle = null;
      }
    },

    async relaunch() {
      await native.prepareAppRelaunch().catch(() => undefined);
      await native.restart();
    },

    currentVersion: () => native.version(),
  };
}
