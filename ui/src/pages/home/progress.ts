import type { InstallProgress, UpdateDownload } from './types';

const MB = 1_048_576;

/** Bytes in MB: one decimal below 100 MB, none from there on. */
export function byteText(bytes: number): string {
  const value = Math.max(0, bytes) / MB;
  return `${bytes < 100 * MB ? value.toFixed(1) : value.toFixed(0)} MB`;
}

export type Step = 1 | 2 | 3;

export const STEP_WORDS: Record<Step, string> = { 1: '正在下载', 2: '正在安装', 3: '正在配置' };

/** What the installing view shows for a progress record. */
export interface InstallView {
  step: Step;
  /** A download is on screen: step 1, phase downloading, a record. */
  downloading: boolean;
  /** The percent when the download is measurable, else null. */
  percent: number | null;
  downloaded: number;
  total: number | null;
}

export function installView(progress: InstallProgress | null): InstallView {
  const phase = progress?.phase ?? 'preparing';
  const step: Step = phase === 'configuring' ? 3 : phase === 'verifying' || phase === 'installing' ? 2 : 1;
  const downloading = step === 1 && phase === 'downloading' && progress !== null;
  const total = progress?.totalBytes ?? null;
  const measurable = downloading && progress.percent !== null && total !== null && total > 0;
  return { step, downloading, percent: measurable ? progress.percent : null, downloaded: progress?.downloadedBytes ?? 0, total };
}

export interface UpdateView {
  step: Step;
  percent: number | null;
  downloaded: number;
  total: number | null;
  resumed: number;
}

export function updateView(phase: string, download: UpdateDownload | null): UpdateView {
  const step: Step = phase === 'configuring' ? 3 : phase === 'installing' ? 2 : 1;
  const total = download?.totalBytes ?? null;
  const measurable = phase === 'downloading' && download !== null && total !== null && total > 0;
  const percent = measurable ? Math.min(100, Math.floor((download.downloadedBytes / total) * 100)) : null;
  return { step, percent, downloaded: download?.downloadedBytes ?? 0, total, resumed: download?.resumedBytes ?? 0 };
}

/** The install progress percent: nearest whole number within 0..100, null without a total. */
export function installPercent(downloaded: number, total: number | null): number | null {
  if (!total) return null;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}
