import { describe, expect, it } from 'vitest';
import { byteText, installPercent, installView, updateView } from './progress';

const record = (phase: string, downloadedBytes = 0, totalBytes: number | null = null) => ({
  requestId: 'r',
  phase,
  downloadedBytes,
  totalBytes,
  percent: installPercent(downloadedBytes, totalBytes),
});

describe('home progress', () => {
  it('shows bytes in MB with one decimal below 100 MB', () => {
    expect([byteText(0), byteText(1_572_864), byteText(104_857_599), byteText(104_857_600), byteText(524_288_000)]).toEqual([
      '0.0 MB',
      '1.5 MB',
      '100.0 MB',
      '100 MB',
      '500 MB',
    ]);
  });

  it('maps install phases to steps and measures only a download with a total', () => {
    const steps = ['preparing', 'downloading', 'verifying', 'installing', 'configuring', 'other'].map((p) => installView(record(p)).step);
    expect(steps).toEqual([1, 1, 2, 2, 3, 1]);
    expect(installView(null)).toMatchObject({ step: 1, downloading: false, percent: null });
    expect(installView(record('downloading', 5, 0))).toMatchObject({ downloading: true, percent: null });
    expect(installView(record('downloading', 2, 3))).toMatchObject({ downloading: true, percent: 67 });
    expect(installView(record('verifying', 3, 3))).toMatchObject({ downloading: false, percent: null });
  });

  it('drops the fraction of the update percent and caps it at 100', () => {
    const download = (d: number, t: number | null) => ({ downloadedBytes: d, totalBytes: t, resumedBytes: 0 });
    expect(updateView('downloading', download(2, 3)).percent).toBe(66);
    expect(updateView('downloading', download(9, 3)).percent).toBe(100);
    expect(updateView('downloading', download(2, 0)).percent).toBeNull();
    expect(updateView('downloading', null)).toMatchObject({ step: 1, percent: null });
    expect([updateView('installing', null).step, updateView('configuring', null).step]).toEqual([2, 3]);
  });
});
