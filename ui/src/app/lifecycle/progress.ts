import { installPercent, type InstallProgress, type UpdateDownload } from '../../pages/home';

// Progress payloads come from the native side; they are read field by field, and a payload of
// another request (an earlier install still reporting) is not ours.

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

function field(payload: unknown, key: string): unknown {
  return typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;
}

/** The install progress record for a payload of `requestId`, or null when the payload is not one. */
export function installProgressFrom(payload: unknown, requestId: string): InstallProgress | null {
  if (field(payload, 'requestId') !== requestId) return null;
  const phase = field(payload, 'phase');
  const downloaded = field(payload, 'downloadedBytes');
  const total = field(payload, 'totalBytes');
  if (typeof phase !== 'string' || !isCount(downloaded)) return null;
  const totalBytes = isCount(total) ? total : null;
  return { requestId, phase, downloadedBytes: downloaded, totalBytes, percent: installPercent(downloaded, totalBytes) };
}

/** The phase and, for a download with both counts, the download record of an update payload. */
export function updateProgressFrom(
  payload: unknown,
  requestId: string,
): { phase: string; download: UpdateDownload | null } | null {
  if (field(payload, 'requestId') !== requestId) return null;
  const phase = field(payload, 'phase');
  if (typeof phase !== 'string') return null;
  const downloaded = field(payload, 'downloadedBytes');
  const total = field(payload, 'totalBytes');
  const resumed = field(payload, 'resumedBytes');
  const download =
    phase === 'downloading' && isCount(downloaded) && isCount(total)
      ? { downloadedBytes: downloaded, totalBytes: total, resumedBytes: isCount(resumed) ? resumed : 0 }
      : null;
  return { phase, download };
}
