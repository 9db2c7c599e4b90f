import { describe, expect, it } from 'vitest';
import { INITIAL_LIFECYCLE, NO_ERRORS, homeStateOf, recordAfterRedetection, recordFromDetection, type LifecycleState } from './record';

const installed = recordFromDetection({ installed: true, downloadRequired: false, currentVersion: '1', currentBuild: 1, installPath: '/A' });
const offer = { ...installed, updateAvailable: true, latestVersion: '2', latestBuild: 2 };
const state = (patch: Partial<LifecycleState>, errors: Partial<LifecycleState['errors']> = {}): LifecycleState => ({
  ...INITIAL_LIFECYCLE,
  ...patch,
  errors: { ...NO_ERRORS, ...errors },
});

describe('home state', () => {
  it.each([
    ['installing wins over everything', state({ installing: true, updating: true, record: offer }, { open: 'x' }), 'installing'],
    ['then updating', state({ updating: true }, { install: 'x' }), 'updating'],
    ['an open error is a configuration failure', state({ record: installed }, { open: 'x', install: 'y' }), 'config-failed'],
    ['then the install error', state({ record: installed }, { install: 'x', update: 'y' }), 'install-failed'],
    ['an update error with the app', state({ record: installed }, { update: 'x' }), 'update-failed'],
    ['an update-check error without the app', state({ record: null }, { updateCheck: 'x' }), 'install-failed'],
    ['an offer', state({ record: offer }), 'update-available'],
    ['a dismissed offer', state({ record: offer, updateDismissed: true }), 'ready'],
    ['the WeChat runtime missing hides ready', state({ record: installed, weixinRuntimeMissing: true }), 'not-installed'],
    ['no record', state({}), 'not-installed'],
  ] as const)('%s', (_name, s, home) => expect(homeStateOf(s)).toBe(home));
});

describe('re-detection', () => {
  it('takes the installed app and keeps what the mirror offered', () => {
    expect(recordAfterRedetection(offer, { installed: true, downloadRequired: false, currentVersion: '2', currentBuild: 2, installPath: '/B' })).toMatchObject({
      installed: true,
      currentVersion: '2',
      installPath: '/B',
      updateAvailable: true,
      latestVersion: '2',
      latestBuild: 2,
    });
    expect(recordAfterRedetection(null, { installed: true, downloadRequired: false, currentVersion: '3', currentBuild: 3, installPath: '/C' })).toMatchObject({
      updateAvailable: false,
      latestVersion: '3',
      latestBuild: 3,
    });
    expect(recordAfterRedetection(installed, { installed: false, downloadRequired: true, currentVersion: '9', currentBuild: 9, installPath: '/D' })).toMatchObject({
      installed: false,
      currentVersion: null,
      installPath: null,
      latestVersion: null,
    });
  });
});
