import { describe, expect, it, vi } from 'vitest';
import type { CodexInstallation } from '../native';
import { detectInstallation, FAILED_DETECTION } from './firstAccountData';

const app = (installed: boolean): CodexInstallation => ({
  installed,
  downloadRequired: !installed,
  currentVersion: installed ? '1.0' : null,
  currentBuild: installed ? 1 : null,
  installPath: installed ? '/Applications/ChatGPT.app' : null,
});

describe('ChatGPT app detection at sign-in', () => {
  it.each([
    { answers: [app(true)], calls: 1, result: app(true) },
    { answers: [app(false), app(true)], calls: 2, result: app(true) },
    { answers: [app(false), 'fail', app(false)], calls: 3, result: app(false) },
    { answers: [app(false), app(false), 'fail'], calls: 3, result: FAILED_DETECTION },
    { answers: ['fail', 'fail', 'fail'], calls: 3, result: FAILED_DETECTION },
  ])('answers $answers.length', async ({ answers, calls, result }) => {
    const queue = [...answers];
    const detect = vi.fn(async () => {
      const next = queue.shift();
      if (next === 'fail') throw '检测 ChatGPT 安装状态失败: boom';
      return next as CodexInstallation;
    });
    await expect(detectInstallation(detect, { detectionTries: 3, detectionRetryMs: 0 })).resolves.toEqual(result);
    expect(detect).toHaveBeenCalledTimes(calls);
  });
});
